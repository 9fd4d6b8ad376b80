// Pictures through a MAG file and the preview: the PNG, read back with libpng, holds every
// pixel in the colour its palette index has.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "preview/preview.h"
#include "support/mag_conversion.h"
#include "support/png_indices.h"
#include "support/png_reading.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

// `pixels` holds width x height palette indices, line after line from the top, the order in which
// the pixels read back from the PNG are compared.
struct Picture {
  const char* name;
  std::uint16_t width;
  std::uint16_t height;
  std::vector<std::uint8_t> pixels;
};

// Calls `at` once per pixel, with x running fastest. An `at` that draws random numbers therefore
// gives the same picture in each run.
Picture makePicture(const char* name, std::uint16_t width, std::uint16_t height,
                    const std::function<std::uint8_t(int, int)>& at) {
  Picture picture{name, width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.pixels.push_back(at(x, y));
  }
  return picture;
}

std::vector<Picture> pictures() {
  std::mt19937 random(6);
  // The noise pictures share one generator by reference, and the braced list below is evaluated
  // from left to right. Moving or adding a noise entry changes the pixels of the noise after it.
  auto noise = [&random](int, int) { return static_cast<std::uint8_t>(random()); };
  // Values past 255 wrap in the cast: the gradient's last pixel is (319 + 199) / 2 = 259, which
  // becomes index 3.
  return {
      makePicture("noise of 256 colours", 64, 48, noise),
      makePicture("gradient", 320, 200,
                  [](int x, int y) { return static_cast<std::uint8_t>((x + y) / 2); }),
      makePicture("one colour", 16, 16, [](int, int) { return std::uint8_t{77}; }),
      makePicture("width 4k+2", 98, 3, noise),
      makePicture("width 2", 2, 5, noise),
      makePicture("one line", 40, 1, noise),
      makePicture("2048 columns", 2048, 4,
                  [](int x, int y) { return static_cast<std::uint8_t>(x * 3 + y); }),
  };
}

// Previews `mag`, as the palette PNG and with --rgb, and compares each PNG with the picture
// through the palette; the palette PNG holds every index as well.
void expectPreviewShows(const ScratchDirectory& folder, const std::vector<unsigned char>& mag,
                        const Picture& picture, const RgbPalette& palette) {
  const std::string magName = folder.pathOf("pic.mag");
  const std::string pngName = folder.pathOf("pic.png");
  test::writeFileBytes(magName, mag);
  std::vector<std::uint8_t> expected;
  for (std::uint8_t index : picture.pixels) {
    expected.insert(expected.end(), palette[index].begin(), palette[index].end());
  }
  // Both runs write pic.png. The second replaces the first one's file without --force, which the
  // preview permits for a file it recognises as a preview.
  for (const bool rgb : {false, true}) {
    SCOPED_TRACE(rgb ? "--rgb" : "palette");
    std::ostringstream out;
    std::ostringstream err;
    std::vector<std::string> arguments{magName};
    if (rgb) arguments.insert(arguments.begin(), "--rgb");
    // A failed ASSERT leaves this function alone; the calling test goes on with its next picture.
    ASSERT_EQ(runPreview(arguments, out, err), ExitStatus::kSuccess) << err.str();
    const auto png = test::readFileBytes(pngName);
    ASSERT_TRUE(png);
    const test::PngRead read = test::readPng(*png);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.rgb8, rgb);
    EXPECT_EQ(read.width, picture.width);
    EXPECT_EQ(read.height, picture.height);
    EXPECT_TRUE(read.rgb == expected) << "the PNG differs from the picture";
    // Colours alone would not show a reordered palette, since indices changed to match it still
    // give the same picture; the indices are compared too where the PNG has them.
    if (!rgb) {
      EXPECT_TRUE(test::readPngIndices(*png).indices == picture.pixels)
          << "the palette PNG's indices differ from the picture's";
    }
  }
}

RgbPalette rgbOf(const Palette& palette) {
  RgbPalette rgb{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    rgb[i] = {static_cast<std::uint8_t>(palette[i].red),
              static_cast<std::uint8_t>(palette[i].green),
              static_cast<std::uint8_t>(palette[i].blue)};
  }
  return rgb;
}

std::vector<unsigned char> converted(const Picture& picture, const Palette& palette) {
  test::MagPicture input;
  input.width = picture.width;
  input.height = picture.height;
  input.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  input.palette = palette;
  const test::MagConversion conversion = test::convertToMag(input);
  // EXPECT, because an ASSERT cannot be used in a function that returns a value; after a failure
  // the caller still gets conversion.file.
  EXPECT_FALSE(conversion.failure.has_value());
  return conversion.file;
}

TEST(PreviewRoundTrip, ShowsConvertedPicturesExactly) {
  const ScratchDirectory folder;
  const Palette palette = test::distinctPalette();
  std::vector<Picture> table = pictures();
  // A generator of its own keeps this picture independent of the noise drawn in pictures().
  std::mt19937 random(16);
  // Pictures with repeats, so that the copy positions are used, not only the pixel data.
  table.push_back(makePicture("noise of 4 colours", 64, 40,
                              [&](int, int) { return static_cast<std::uint8_t>(random() % 4); }));
  table.push_back(makePicture("tiles of period 4 and 8", 96, 34, [](int x, int y) {
    // At x = 5, y = 10 the index is 1 * 16 + 2 = 18. The pattern repeats every 4 columns and every
    // 8 lines, and the highest index is 48 + 7 = 55.
    return static_cast<std::uint8_t>((x % 4) * 16 + y % 8);
  }));
  table.push_back(
      makePicture("stripes", 100, 18, [](int x, int) { return static_cast<std::uint8_t>(x / 6); }));
  for (const Picture& picture : table) {
    SCOPED_TRACE(picture.name);
    expectPreviewShows(folder, converted(picture, palette), picture, rgbOf(palette));
  }
}

// No converter writes an empty picture: end coordinates that give one are damage.
TEST(PreviewRoundTrip, CallsAnEmptyPictureDamaged) {
  const ScratchDirectory folder;
  struct Case {
    std::uint16_t width;
    std::uint16_t height;
    const char* size;
  };
  const Case cases[] = {{0, 5, "0 x 5"}, {8, 0, "8 x 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // With a zero side the loops of makePicture never reach the function, so the picture has no
    // pixels.
    const Picture empty =
        makePicture("empty", c.width, c.height, [](int, int) { return std::uint8_t{1}; });
    // converted() expects the conversion to succeed, so it is the preview that has to refuse this
    // file.
    test::writeFileBytes(folder.pathOf("pic.mag"), converted(empty, test::distinctPalette()));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runPreview({folder.pathOf("pic.mag")}, out, err), ExitStatus::kRefused);
    EXPECT_EQ(err.str(), "veldrin-preview: '" + folder.pathOf("pic.mag") +
                             "' is damaged or not a MAG file: the picture is empty (" + c.size +
                             " pixels)\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pic.mag"});
  }
}

// storedMag writes these files without the converter, so a mistake that encoder and decoder share
// cannot hide here. Copies do not occur in them; the converted pictures cover those.
TEST(PreviewRoundTrip, ShowsStoredPicturesExactly) {
  const ScratchDirectory folder;
  const RgbPalette palette = test::scrambledPalette();
  for (const Picture& picture : pictures()) {
    SCOPED_TRACE(picture.name);
    expectPreviewShows(folder,
                       test::storedMag(picture.width, picture.height, picture.pixels, palette),
                       picture, palette);
  }
}

}  // namespace
}  // namespace veldrin
