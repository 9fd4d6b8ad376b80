// Every documented variant of MAG file, made by the project's own writer and by hand-built
// bytes: what --info says of it, and the palette PNG's indices read back through libpng.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/messages.h"
#include "mag/mag_decoder.h"
#include "mag/mag_info.h"
#include "platform/files.h"
#include "preview/mag_picture.h"
#include "preview/mag_report.h"
#include "preview/png_writer.h"
#include "support/hand_made_mag.h"
#include "support/mag_conversion.h"
#include "support/png_indices.h"

namespace veldrin {
namespace {

using Bytes = std::vector<unsigned char>;

std::vector<std::uint8_t> noise(std::size_t count, unsigned colours, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> pixels(count);
  for (std::uint8_t& pixel : pixels) pixel = static_cast<std::uint8_t>(random() % colours);
  return pixels;
}

Palette paletteOf(const RgbPalette& rgb) {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {rgb[i][0], rgb[i][1], rgb[i][2]};
  }
  return palette;
}

struct Variant {
  const char* what;
  Bytes file;
  std::vector<std::uint8_t> pixels;  // as stored, width x height
  std::uint32_t width, height, colours;
  bool doubled;
  std::string info;  // the block's lines from the picture to the origin
};

// A hand-made file of the given screen mode with noise of its colours.
Variant handMade(const char* what, std::uint8_t screenMode, std::uint16_t width,
                 std::uint16_t height, std::uint16_t xStart, std::string info) {
  test::HandMadeMag mag;
  mag.screenMode = screenMode;
  mag.machineType = 0x99;
  mag.machineFlags = 0x12;
  mag.xStart = xStart;
  mag.yStart = 7;
  mag.width = width;
  mag.height = height;
  const unsigned colours = (screenMode & 0x80) != 0 ? 256 : (screenMode & 0x02) != 0 ? 8 : 16;
  mag.pixels = noise(std::size_t{width} * height, colours, screenMode + width);
  mag.palette = test::distinctRgbPalette();
  return {what,
          test::handMadeMagFile(mag),
          mag.pixels,
          width,
          height,
          (screenMode & 0x80) != 0 ? 256u : 16u,
          (screenMode & 0x01) != 0,
          std::move(info)};
}

std::vector<Variant> variants() {
  std::vector<Variant> all;
  // The project's own writer: 256 colours, a width of 4k+2, an origin and a comment.
  test::MagPicture picture{62, 40, noise(62 * 40, 256, 1), paletteOf(test::distinctRgbPalette())};
  test::MagOptions options;
  options.readOriginX = 8;
  options.readOriginY = 5;
  options.comment = "made here";
  const Bytes written = test::convertToMag(picture, options).file;
  all.push_back({"256 colours by the writer", written, picture.pixels, 62, 40, 256, false,
                 "  picture:       62 x 40 pixels, 256 colours\n"
                 "  stored lines:  64 columns, the picture from column 0\n"
                 "  screen mode:   0x80 (256 colours)\n"
                 "  machine:       code 'ZOLT', type 0x00, flags 0x00\n"
                 "  origin:        8, 5\n"});
  Bytes twoHundred = written;
  twoHundred[32 + 10 + 3] |= 0x01;  // screen mode, in the header after the comment
  all.push_back({"256 colours for 200 lines, by the writer", twoHundred, picture.pixels, 62, 40,
                 256, true,
                 "  picture:       62 x 40 pixels, 256 colours, shown 62 x 80\n"
                 "  stored lines:  64 columns, the picture from column 0\n"
                 "  screen mode:   0x81 (200 lines, 256 colours)\n"
                 "  machine:       code 'ZOLT', type 0x00, flags 0x00\n"
                 "  origin:        8, 5\n"});
  all.push_back(handMade("16 colours", 0x00, 24, 5, 0,
                         "  picture:       24 x 5 pixels, 16 colours\n"
                         "  screen mode:   0x00 (16 colours)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        0, 7\n"));
  all.push_back(handMade("16 colours for 200 lines, an odd width", 0x01, 13, 4, 16,
                         "  picture:       13 x 4 pixels, 16 colours, shown 13 x 8\n"
                         "  stored lines:  16 columns, the picture from column 0\n"
                         "  screen mode:   0x01 (16 colours, 200 lines)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        16, 7\n"));
  all.push_back(handMade("8 colours, digital", 0x06, 16, 3, 0,
                         "  picture:       16 x 3 pixels, 8 colours\n"
                         "  screen mode:   0x06 (8 colours, digital)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        0, 7\n"));
  all.push_back(handMade("8 colours for 200 lines, starting inside a flag byte", 0x03, 10, 2, 12,
                         "  picture:       10 x 2 pixels, 8 colours, shown 10 x 4\n"
                         "  stored lines:  16 columns, the picture from column 4\n"
                         "  screen mode:   0x03 (200 lines, 8 colours)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        12, 7\n"));
  all.push_back(handMade("256 colours by hand, unknown bits", 0xC8, 9, 3, 2,
                         "  picture:       9 x 3 pixels, 256 colours\n"
                         "  stored lines:  12 columns, the picture from column 2\n"
                         "  screen mode:   0xC8 (bit 3, bit 6, 256 colours)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        2, 7\n"));
  return all;
}

TEST(MagVariants, InfoBlockAndPaletteIndicesOfEach) {
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.what);
    const std::string block = infoText("v.mag", readMagInfo(v.file));
    const std::size_t from = block.find("  picture:");
    const std::size_t to = block.find("  user name:");
    ASSERT_NE(from, std::string::npos) << block;
    EXPECT_EQ(block.substr(from, to - from), v.info);
    EXPECT_NE(block.find("  after the end: nothing: the last section ends the file\n"),
              std::string::npos)
        << block;

    auto decoded = decodeMag(v.file);
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
    DecodedMag& mag = std::get<DecodedMag>(decoded);
    showAsOnScreen(mag);
    MemoryOutput out;
    ASSERT_EQ(writeIndexPng(out, indexedPictureOf(mag), "veldrin-preview"), std::nullopt);
    const test::PngIndices png = test::readPngIndices(out.bytes());
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, v.width);
    EXPECT_EQ(png.height, v.doubled ? 2 * v.height : v.height);
    EXPECT_EQ(png.palette.size(), v.colours);
    EXPECT_EQ(png.palette[1], mag.palette[1]);
    std::vector<std::uint8_t> shown;
    for (std::uint32_t y = 0; y < png.height; ++y) {
      const auto line = v.pixels.begin() + (v.doubled ? y / 2 : y) * v.width;
      shown.insert(shown.end(), line, line + v.width);
    }
    EXPECT_TRUE(png.indices == shown);
  }
}

// A file veldrin wrote, turned into the picture veldrin reads and converted again with the
// same origin, user name and comment, gives back the same bytes.
TEST(MagVariants, VeldrinPictureConvertsBackToTheSameBytes) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<std::uint8_t> pixels;
    test::MagOptions options;
  };
  test::MagOptions named;
  named.userName = "\x8E\x52\x93\x63";
  named.comment = "a comment";
  named.readOriginX = 640;
  named.readOriginY = 65535;
  const Case cases[] = {
      {"a width of 4k", 64, 30, noise(64 * 30, 256, 2), {}},
      {"a width of 4k+2 keeps its blank columns", 66, 17, noise(66 * 17, 256, 3), named},
      {"a width of 2", 2, 9, noise(2 * 9, 4, 4), named},
      {"the widest, few colours", 2048, 3, noise(2048 * 3, 3, 5), {}},
      {"one colour", 10, 40, std::vector<std::uint8_t>(400, 7), {}},
  };
  const Palette palette = paletteOf(test::distinctRgbPalette());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = test::convertToMag({c.width, c.height, c.pixels, palette}, c.options).file;
    const auto decoded = decodeMag(file);
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded));
    const VeldrinPicture back = veldrinPictureOf(std::get<DecodedMag>(decoded), "a.mag");
    EXPECT_EQ(back.note, "");
    EXPECT_EQ(back.width, static_cast<std::uint32_t>(c.width));
    const test::MagPicture again{static_cast<int>(back.width), static_cast<int>(back.height),
                                 back.indices, paletteOf(back.palette)};
    EXPECT_TRUE(test::convertToMag(again, c.options).file == file);
  }
}

// The same over the samples of real TIFF writers that veldrin converts.
TEST(MagVariants, VeldrinPictureOfEverySampleConvertsBack) {
  const std::filesystem::path folder =
      std::filesystem::path(VELDRIN_SOURCE_DIR) / "tests/fixtures/samples/tiff";
  test::MagOptions options;
  options.userName = "sample";
  options.comment = "from a sample";
  std::size_t converted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes tiff{std::istreambuf_iterator<char>(in), {}};
    const test::MagConversion first = test::convertTiffToMag(tiff, options);
    if (first.failure) continue;  // a sample veldrin refuses
    const auto decoded = decodeMag(first.file);
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded));
    const VeldrinPicture back = veldrinPictureOf(std::get<DecodedMag>(decoded), "s.mag");
    const test::MagPicture again{static_cast<int>(back.width), static_cast<int>(back.height),
                                 back.indices, paletteOf(back.palette)};
    EXPECT_TRUE(test::convertToMag(again, options).file == first.file);
    ++converted;
  }
  EXPECT_GT(converted, 10u);
}

TEST(MagVariants, VeldrinPictureOfWhatVeldrinCannotTake) {
  test::HandMadeMag mag;
  mag.width = 7;
  mag.height = 2;
  mag.pixels = noise(14, 256, 6);
  auto decoded = decodeMag(test::handMadeMagFile(mag));
  const VeldrinPicture odd = veldrinPictureOf(std::get<DecodedMag>(decoded), "o.mag");
  EXPECT_EQ(odd.width, 8u);
  EXPECT_EQ(odd.note,
            "'o.mag' is 7 pixels wide; veldrin takes even widths, so the TIFF file gets one "
            "more column of index 0");
  std::vector<std::uint8_t> widened = mag.pixels;
  widened.insert(widened.begin() + 7, 0);
  widened.push_back(0);
  EXPECT_EQ(odd.indices, widened);

  struct Case {
    const char* what;
    std::uint16_t width, height;
    const char* text;
  };
  const Case cases[] = {
      {"empty", 0, 1, "'w.mag' holds an empty picture (0 x 1 pixels)"},
      {"too wide", 2050, 1, "'w.mag' is 2050 pixels wide; veldrin takes at most 2048"},
      {"odd, one past the widest", 2049, 1,
       "'w.mag' is 2049 pixels wide; veldrin takes at most 2048"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HandMadeMag wide;
    wide.width = c.width;
    wide.height = c.height;
    wide.pixels.assign(std::size_t{c.width} * c.height, 1);
    decoded = decodeMag(test::handMadeMagFile(wide));
    try {
      veldrinPictureOf(std::get<DecodedMag>(decoded), "w.mag");
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), ExitStatus::kRefused);
      EXPECT_EQ(failure.text(), c.text);
    }
  }
}

}  // namespace
}  // namespace veldrin
