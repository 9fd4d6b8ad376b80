#pragma once
// What the veldrin-import tests share: pictures made and written with libvips in every file
// kind the program reads, MAG files read back through the project's decoder, and runs of
// the built programs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mag/mag_decoder.h"
#include "support/program_run.h"

namespace veldrin::test {

/// A picture of 8-bit channels (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA or CMYK), line by
/// line from the top.
struct Picture {
  int width = 0;
  int height = 0;
  int bands = 3;
  std::vector<std::uint8_t> pixels;  ///< width x height x bands

  /// The channels of pixel (x, y).
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * bands;
  }
};

/// A picture whose channels are `colour(x, y)`'s (a vector of `bands` values).
template <class Colour>
Picture makePicture(int width, int height, int bands, Colour colour) {
  Picture picture{width, height, bands, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::vector<std::uint8_t> channels = colour(x, y);
      picture.pixels.insert(picture.pixels.end(), channels.begin(), channels.end());
    }
  }
  return picture;
}

/// How a picture is written besides its file kind.
struct SaveOptions {
  bool sixteenBits = false;        ///< channels scaled to 16 bits (v x 257) before saving
  bool cmyk = false;               ///< the 4 bands are C, M, Y, K
  std::optional<int> orientation;  ///< an EXIF orientation, 1 to 8
};

/// Writes `picture` with libvips to `path`, whose extension chooses the saver and whose
/// [options] suffix, if any, its options ("x.png[palette]", "x.tif[compression=deflate]").
/// Throws std::runtime_error with libvips's reason when it cannot.
void savePicture(const Picture& picture, const std::string& path, const SaveOptions& options = {});

/// Reads a file with libvips as 8-bit sRGB, 3 bands, as a viewer would show it.
Picture loadRgb(const std::string& path);

/// The file `path` through the project's MAG decoder; throws std::runtime_error with the
/// decoder's reason when it refuses the file.
DecodedMag decodeMagFile(const std::string& path);

/// The decoded picture as RGB: each pixel the palette colour of its index.
Picture rgbOf(const DecodedMag& mag);

/// Peak signal-to-noise ratio of two RGB pictures of one size, in dB (99 when equal).
double psnr(const Picture& a, const Picture& b);

/// The environment of a program run: LANG and USER as given (nothing when empty), and the
/// sanitizers' options of the test run, if any.
std::vector<std::string> programEnvironment(const std::string& lang = "C",
                                            const std::string& user = "tester");

/// Runs the built veldrin-import in `folder` with that environment.
ProgramOutcome runImportProgram(const std::vector<std::string>& arguments,
                                const std::string& folder,
                                const std::vector<std::string>& environment = programEnvironment());

}  // namespace veldrin::test
