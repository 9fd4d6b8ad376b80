// Every converted picture, decoded again by the project's own decoder, must give back its
// pixels and its palette exactly; and the preview program must show it exactly, as RGB
// through the palette.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mag/mag_decoder.h"
#include "support/libtiff_writer.h"
#include "support/mag_conversion.h"
#include "support/program_run.h"
#ifdef VELDRIN_PREVIEW_BINARY  // the preview is built (with libpng) unless switched off
#include <sstream>

#include "preview/preview.h"
#include "support/png_reading.h"
#include "support/preview_fixtures.h"
#endif

namespace veldrin {
namespace {

using test::convertToMag;
using test::MagConversion;
using test::MagPicture;

using PixelRule = std::function<unsigned char(int x, int y)>;

// The seed fixes the sequence, so a failing picture can be made again by running the same case.
// Values run from 0 to colours - 1, and colours must lie between 1 and 256: 0 would wrap the upper
// bound round to the largest unsigned, and values above 255 would be cut by the cast.
std::vector<unsigned char> randomBytes(std::size_t count, unsigned colours, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<unsigned> pick(0, colours - 1);
  std::vector<unsigned char> bytes(count);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(pick(random));
  return bytes;
}

// The bytes sit behind a shared pointer because std::function copies its target: copies of the
// rule then share one buffer, which lives as long as the last of them. The rule holds only inside
// width x height; there is no bounds check.
PixelRule noise(int width, int height, unsigned colours, unsigned seed) {
  auto bytes = std::make_shared<std::vector<unsigned char>>(
      randomBytes(static_cast<std::size_t>(width * height), colours, seed));
  return [bytes, width](int x, int y) { return (*bytes)[static_cast<std::size_t>(y * width + x)]; };
}

// A random tile of 256 colours repeated every px columns and py lines.
PixelRule tiles(int px, int py, unsigned seed) {
  auto tile = std::make_shared<std::vector<unsigned char>>(
      randomBytes(static_cast<std::size_t>(px * py), 256, seed));
  return [tile, px, py](int x, int y) {
    // The remainders are taken before the product: in a 4 x 4 tile the pixel (6, 5) reads 5 % 4 *
    // 4 + 6 % 4 = 6, the third byte of the tile's second line.
    return (*tile)[static_cast<std::size_t>(y % py * px + x % px)];
  };
}

// m distinct colours along diagonals: the pixel at (x, y) is colour (x + s y) mod m, so a
// unit repeats at (dx, dy) exactly when dx + s dy is a multiple of m. Each pair (m, s) below
// makes one copy position the first in the search order that matches.
PixelRule shear(int m, int s) {
  // With m 3 and s 1 the pixels (2, 1) and (4, 2) both get 37 + 0, since 3 and 6 are multiples of
  // 3.
  return [m, s](int x, int y) { return static_cast<unsigned char>(37 + (x + s * y) % m); };
}

// The rule is asked line by line from the left, the order in which the decoder's pixels are
// compared later. The palette has its own seed, so its colours do not depend on the pixels.
MagPicture pictureOf(int width, int height, const PixelRule& rule, unsigned paletteSeed) {
  MagPicture picture{width, height, {}, {}};
  picture.pixels.reserve(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.pixels.push_back(rule(x, y));
  }
  const auto components = randomBytes(768, 256, paletteSeed);
  for (std::size_t n = 0; n < 256; ++n) {
    picture.palette[n] = {components[3 * n], components[3 * n + 1], components[3 * n + 2]};
  }
  return picture;
}

std::array<std::array<std::uint8_t, 3>, 256> rgbOf(const Palette& palette) {
  std::array<std::array<std::uint8_t, 3>, 256> rgb{};
  for (std::size_t n = 0; n < 256; ++n) {
    rgb[n] = {static_cast<std::uint8_t>(palette[n].red),
              static_cast<std::uint8_t>(palette[n].green),
              static_cast<std::uint8_t>(palette[n].blue)};
  }
  return rgb;
}

// The preview of the converted file, read back with libpng, is the picture in RGB.
void expectPreviewShows(const MagConversion& conversion, int width, int height,
                        const std::vector<unsigned char>& pixels) {
#ifdef VELDRIN_PREVIEW_BINARY
  if (width == 0 || height == 0) return;  // a PNG cannot hold an empty picture
  const ScratchDirectory folder;
  test::writeFileBytes(folder.pathOf("pic.mag"), conversion.file);
  std::ostringstream out;
  std::ostringstream err;
  // The ASSERT macros leave only this function: after a failed preview the caller still goes on to
  // decode the file itself.
  ASSERT_EQ(runPreview({folder.pathOf("pic.mag")}, out, err), ExitStatus::kSuccess) << err.str();
  const auto png = test::readFileBytes(folder.pathOf("pic.png"));
  ASSERT_TRUE(png);
  const test::PngRead read = test::readPng(*png);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.width, static_cast<std::uint32_t>(width));
  EXPECT_EQ(read.height, static_cast<std::uint32_t>(height));
  std::vector<std::uint8_t> expected;
  expected.reserve(pixels.size() * 3);
  for (unsigned char index : pixels) {
    const PaletteEntry& colour = conversion.palette[index];
    expected.insert(expected.end(),
                    {static_cast<std::uint8_t>(colour.red), static_cast<std::uint8_t>(colour.green),
                     static_cast<std::uint8_t>(colour.blue)});
  }
  EXPECT_TRUE(read.rgb == expected) << "the preview differs from the picture";
#else
  (void)conversion, (void)width, (void)height, (void)pixels;
#endif
}

// Decodes the converted file and checks it against the picture; returns the decoded file.
// Unless told otherwise, the preview program must show the same picture.
DecodedMag expectRoundTrip(const MagConversion& conversion, int width, int height,
                           const std::vector<unsigned char>& pixels, bool preview = true) {
  if (preview) expectPreviewShows(conversion, width, height, pixels);
  // This function returns a value, so the fatal ASSERT macros, which need a void function, cannot
  // be used here.
  EXPECT_FALSE(conversion.failure);
  auto decoded = decodeMag(conversion.file);
  // The decoder returns either a text that says what is damaged or the decoded file. On damage the
  // test is failed here and an empty result returned, so callers may read it without a check of
  // their own.
  if (const auto* damage = std::get_if<std::string>(&decoded)) {
    ADD_FAILURE() << "decoder: " << *damage;
    return {};
  }
  DecodedMag& mag = std::get<DecodedMag>(decoded);
  EXPECT_EQ(mag.width, width);
  EXPECT_EQ(mag.height, height);
  EXPECT_EQ(mag.storedWidth, conversion.info.paddedWidth);
  EXPECT_TRUE(mag.pixels == pixels) << "the pixels differ";
  EXPECT_EQ(mag.palette, rgbOf(conversion.palette));
  // The sections hold exactly what the image needs.
  EXPECT_EQ(mag.flagBBytesUsed, conversion.header.flagBSize);
  EXPECT_EQ(mag.pixelDataBytesUsed, conversion.header.pixelDataSize);
  // A unit with flag 0 brings its own two bytes and the other flags copy, so twice the count of
  // flag 0 must fill the pixel data section exactly.
  EXPECT_EQ(2 * mag.unitsPerFlag[0], conversion.header.pixelDataSize);
  return mag;
}

// Each case goes through conversion, preview and decoder, and the units per flag are added up over
// the cases. The copy positions are judged on the sum, because one picture need not reach them
// all.
TEST(RoundTrip, EveryPictureComesBackAndEveryCopyPositionIsUsed) {
  struct Case {
    const char* what;
    int width;
    int height;
    PixelRule rule;
  };
  // A noise rule must be given the same size as its case, since it indexes its buffer by that
  // width. The lambdas return int and are narrowed to a byte by PixelRule, so their values must
  // stay within 0 to 255: the gradient with noise reaches (127 + 2 * 63) / 3 + 2 = 86 at most.
  const Case cases[] = {
      {"noise of 2 colours", 64, 40, noise(64, 40, 2, 1)},
      {"noise of 4 colours", 62, 40, noise(62, 40, 4, 2)},
      {"noise of 16 colours", 96, 33, noise(96, 33, 16, 3)},
      {"noise of 256 colours", 98, 34, noise(98, 34, 256, 4)},
      {"one colour", 40, 17, [](int, int) { return 200; }},
      {"one colour, 4k + 2", 42, 18, [](int, int) { return 0; }},
      {"one line", 36, 1, noise(36, 1, 4, 5)},
      {"two lines", 34, 2, noise(34, 2, 4, 6)},
      {"two columns", 2, 16, noise(2, 16, 4, 7)},
      {"no columns", 0, 3, [](int, int) { return 0; }},
      {"no lines", 8, 0, [](int, int) { return 0; }},
      {"horizontal stripes", 64, 48, [](int, int y) { return y / 3 % 5; }},
      {"vertical stripes", 66, 40, [](int x, int) { return x / 3 % 7; }},
      {"checkerboard of pixels", 64, 34, [](int x, int y) { return (x + y) % 2 * 255; }},
      {"checkerboard of 8 x 8", 70, 33, [](int x, int y) { return (x / 8 + y / 8) % 2 + 10; }},
      {"tiles repeating every 2 columns", 64, 40, tiles(2, 40, 8)},
      {"tiles repeating every 4 columns", 64, 40, tiles(4, 40, 9)},
      {"tiles repeating every 8 columns", 64, 40, tiles(8, 40, 10)},
      {"tiles repeating every 16 columns", 64, 40, tiles(16, 40, 11)},
      {"tiles repeating every 2 lines", 64, 40, tiles(64, 2, 12)},
      {"tiles repeating every 4 lines", 64, 40, tiles(64, 4, 13)},
      {"tiles repeating every 8 lines", 64, 40, tiles(64, 8, 14)},
      {"tiles repeating every 16 lines", 64, 40, tiles(64, 16, 15)},
      {"tiles of 4 x 4", 66, 40, tiles(4, 4, 16)},
      {"tiles of 16 x 16", 64, 40, tiles(16, 16, 17)},
      {"diagonals, m 3 s 1 (position 5)", 64, 40, shear(3, 1)},
      {"diagonals, m 3 s 2 (position 7)", 64, 40, shear(3, 2)},
      {"diagonals, m 10 s 3 (position 8)", 64, 40, shear(10, 3)},
      {"diagonals, m 5 s 2 (position 10)", 64, 40, shear(5, 2)},
      {"diagonals, m 8 s 1 (position 11)", 64, 40, shear(8, 1)},
      {"diagonals, m 5 s 1 (position 13)", 64, 40, shear(5, 1)},
      {"diagonals, m 12 s 1 (position 14)", 64, 40, shear(12, 1)},
      {"horizontal gradient", 256, 16, [](int x, int) { return x; }},
      {"vertical gradient", 20, 256, [](int, int y) { return y; }},
      {"gradient with noise", 128, 64,
       [n = noise(128, 64, 3, 18)](int x, int y) { return (x + 2 * y) / 3 + n(x, y); }},
      {"2048 columns", 2048, 18, noise(2048, 18, 16, 19)},
      {"over 900000 bytes of pixel data", 2048, 480, noise(2048, 480, 256, 20)},
  };
  std::array<std::uint64_t, 16> used{};
  unsigned seed = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MagPicture picture = pictureOf(c.width, c.height, c.rule, seed++);
    const MagConversion conversion = convertToMag(picture);
    const DecodedMag mag = expectRoundTrip(conversion, c.width, c.height, picture.pixels);
    for (std::size_t k = 0; k < used.size(); ++k) used[k] += mag.unitsPerFlag[k];
    // The case is picked by the start of its description, so rewording that text would silently
    // drop the size check. Its 2048 x 480 pixels are 983040 bytes; among 256 colours units seldom
    // repeat, so nearly the whole of it must be stored.
    if (std::string(c.what).starts_with("over")) {
      EXPECT_GT(conversion.header.pixelDataSize, 900000u);
    }
  }
  // Slot 0 counts the units stored as data, so the check starts at 1.
  for (std::size_t k = 1; k < used.size(); ++k) {
    EXPECT_GT(used[k], 0u) << "copy position " << k << " was never used";
  }
}

TEST(RoundTrip, TheLargestPictureComesBack) {
  // 2048 x 65535: the flag buffers alone pass 32 MB, the line count five digits.
  const int width = 2048;
  const int height = 65535;
  MagPicture picture{width, height, {}, test::distinctPalette()};
  picture.pixels.resize(std::size_t{width} * height);
  for (std::size_t at = 0; at < picture.pixels.size(); ++at) {
    const std::size_t x = at % width;
    const std::size_t y = at / width;
    // Blocks of 64 x 512 pixels in three colours: the pixel (130, 600) gets (2 + 1) % 3 = 0.
    // Blocks side by side differ, and inside a block there is much to copy.
    picture.pixels[at] = static_cast<unsigned char>((x / 64 + y / 512) % 3);
  }
  const MagConversion conversion = convertToMag(picture);
  // A PNG of 134 million pixels would only time zlib; the smaller pictures cover the preview.
  expectRoundTrip(conversion, width, height, picture.pixels, /*preview=*/false);
  // 65534 is the last line counted from 0. It has one digit more than the four that the progress
  // line pads to, so it must appear whole.
  EXPECT_NE(conversion.console.find(toShiftJis("（65534）ＬＩＮＥ生成中。\r")), std::string::npos);
}

TEST(RoundTrip, LibtiffFilesOfOneOrManyStripsComeBack) {
  struct Case {
    const char* what;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t rowsPerStrip;
    bool bigEndian;
  };
  // Uneven heights leave a short last strip: 40 lines in strips of 7 end in one of 5, 35 in strips
  // of 16 in one of 3, and 20 in strips of 3 in one of 2.
  const Case cases[] = {
      {"one strip", 64, 40, 0, false},
      {"a strip per line", 62, 40, 1, false},
      {"strips of 7 lines, the last one shorter", 98, 40, 7, false},
      {"big-endian strips of 16 lines", 100, 35, 16, true},
      {"wide, strips of 3 lines", 2046, 20, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LibtiffImage image;
    image.width = c.width;
    image.height = c.height;
    image.pixels = randomBytes(static_cast<std::size_t>(c.width) * c.height, 8, c.width);
    image.colourMap.resize(768);
    for (std::size_t i = 0; i < 768; ++i) {
      // Multiplying by 257 copies the byte into both halves of the 16-bit value, so shifting right
      // by 8 gives it back exactly: i = 10 gives 381 % 256 = 125, stored as 32125, and 32125 >> 8
      // is 125.
      image.colourMap[i] = static_cast<std::uint16_t>((i * 37 + 11) % 256 * 257);
    }
    image.rowsPerStrip = c.rowsPerStrip;
    image.bigEndian = c.bigEndian;
    const std::vector<unsigned char> tiff = test::writeWithLibtiff(image);
    const MagConversion conversion = test::convertTiffToMag(tiff);
    ASSERT_FALSE(conversion.failure) << conversion.console;
    const DecodedMag mag = expectRoundTrip(conversion, static_cast<int>(c.width),
                                           static_cast<int>(c.height), image.pixels);
    // expectRoundTrip compares with the converter's own palette only; this ties the decoded
    // colours to the file that went in, so a mix-up of planes inside the converter would show.
    for (std::size_t n = 0; n < 256; ++n) {  // the colour map's planes: red, green, blue
      EXPECT_EQ(mag.palette[n][0], image.colourMap[n] >> 8);
      EXPECT_EQ(mag.palette[n][1], image.colourMap[256 + n] >> 8);
      EXPECT_EQ(mag.palette[n][2], image.colourMap[512 + n] >> 8);
    }
  }
}

}  // namespace
}  // namespace veldrin
