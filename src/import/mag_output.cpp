#include "import/mag_output.h"

#include <algorithm>

#include "convert/conversion.h"
#include "core/line_source.h"
#include "platform/console.h"
#include "platform/files.h"

namespace veldrin::import {
namespace {

// The encoder's progress lines are for veldrin's console; this program shows none.
class DiscardSink final : public ConsoleSink {
 public:
  void write(std::string_view) override {}
};

// The picture's lines as the encoder reads them: one pixel a byte, or two (the left one
// high), made a line at a time as they are read, so the picture is not held twice.
class PictureLines final : public LineSource {
 public:
  explicit PictureLines(const PalettePicture& picture) : picture_(picture) {}

  std::size_t readLine(unsigned char* into, std::size_t bytes) override {
    if (line_ >= picture_.height) return 0;
    const std::uint8_t* pixels = picture_.indices.data() + line_ * picture_.width;
    ++line_;
    if (picture_.colours == 256) {
      const std::size_t count = std::min<std::size_t>(bytes, picture_.width);
      std::copy_n(pixels, count, into);
      return count;
    }
    const std::size_t width = picture_.width;
    const std::size_t count = std::min(bytes, (width + 1) / 2);
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned right = 2 * i + 1 < width ? pixels[2 * i + 1] : 0;
      into[i] = static_cast<unsigned char>(pixels[2 * i] << 4 | right);
    }
    return count;
  }

 private:
  const PalettePicture& picture_;
  std::size_t line_ = 0;
};

}  // namespace

std::vector<unsigned char> encodeMagFile(const PalettePicture& picture, const MagFields& fields) {
  const PictureGeometry geometry = geometryOfPicture(
      picture.width, picture.height, picture.colours == 256 ? ColourDepth::k256 : ColourDepth::k16);
  DiscardSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  PictureLines lines(picture);
  MemoryOutput mag;
  ImageStore store;
  MagHeader header;
  BandOutput bands;
  // The conversion veldrin runs on a TIFF file's image data.
  convertPicture(lines, geometry, picture.palette, fields, mag, console, store, header, bands);
  return mag.bytes();
}

}  // namespace veldrin::import
