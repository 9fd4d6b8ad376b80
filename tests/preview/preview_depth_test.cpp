// veldrin-preview on the 4-bit modes (16 and 8 colours) and on pictures for a 200-line
// screen, from files put together byte by byte, apart from any encoder.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "preview/preview.h"
#include "support/png_reading.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

using Bytes = std::vector<unsigned char>;

void put(Bytes& file, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) file.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A 16-colour file of width x height pixels (width a multiple of 8, so no padding) that
// stores every unit in the pixel data: flag A all zero, no flag B. Pixel p of line y has
// the index (p + y) % 16; entry i of the palette is (red 17 i, green 255 - 17 i, blue 0x33).
Bytes storedSixteenColours(std::uint8_t screenMode, std::uint16_t width, std::uint16_t height) {
  Bytes file;
  for (const char c : std::string("MAKI02  ZOLT test              ")) file.push_back(c);
  file.resize(31);
  file.push_back(0x1A);
  const std::uint32_t flagBytes = width / 8u * height;
  const std::uint32_t flagA = (flagBytes + 7) / 8 + (flagBytes + 7) / 8 % 2;
  const std::uint32_t pixelBytes = width / 2u * height;
  for (const unsigned byte : {0u, 0u, 0u, unsigned{screenMode}}) put(file, byte, 1);
  put(file, 0, 2);
  put(file, 0, 2);
  put(file, width - 1u, 2);
  put(file, height - 1u, 2);
  put(file, 80, 4);
  put(file, 80 + flagA, 4);
  put(file, 0, 4);
  put(file, 80 + flagA, 4);
  put(file, pixelBytes, 4);
  for (unsigned i = 0; i < 16; ++i) {  // green, red, blue
    for (const unsigned channel : {255 - 17 * i, 17 * i, 0x33u}) put(file, channel, 1);
  }
  file.resize(file.size() + flagA, 0);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; x += 2) {
      file.push_back(static_cast<unsigned char>(((x + y) % 16) << 4 | (x + 1 + y) % 16));
    }
  }
  return file;
}

std::vector<std::uint8_t> expectedRgb(unsigned width, unsigned height, bool doubled) {
  std::vector<std::uint8_t> rgb;
  for (unsigned row = 0; row < (doubled ? 2 * height : height); ++row) {
    const unsigned y = doubled ? row / 2 : row;
    for (unsigned x = 0; x < width; ++x) {
      const unsigned index = (x + y) % 16;
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(17 * index),
                             static_cast<std::uint8_t>(255 - 17 * index), 0x33});
    }
  }
  return rgb;
}

TEST(PreviewDepth, ShowsFourBitFilesAndDoublesTheLinesOfA200LineFile) {
  struct Case {
    const char* what;
    std::uint8_t screenMode;
    bool doubled;
  };
  const Case cases[] = {
      {"16 colours", 0x00, false},
      {"16 colours, 200 lines", 0x01, true},
      {"8 colours", 0x02, false},
      {"8 colours, 200 lines", 0x05, true},
      {"256 colours, 200 lines", 0x81, true},
  };
  const ScratchDirectory folder;
  const std::string mag = folder.pathOf("pic.mag");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file;
    if ((c.screenMode & 0x80) != 0) {
      RgbPalette palette{};
      for (unsigned i = 0; i < 16; ++i) {
        palette[i] = {static_cast<std::uint8_t>(17 * i), static_cast<std::uint8_t>(255 - 17 * i),
                      0x33};
      }
      std::vector<std::uint8_t> pixels;
      for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 16; ++x) pixels.push_back(static_cast<std::uint8_t>((x + y) % 16));
      }
      file = test::storedMag(16, 3, pixels, palette);
      file[32 + 3] = c.screenMode;
    } else {
      file = storedSixteenColours(c.screenMode, 16, 3);
    }
    test::writeFileBytes(mag, file);
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runPreview({mag}, out, err), ExitStatus::kSuccess) << err.str();
    const std::string size = c.doubled ? "16 x 6" : "16 x 3";
    EXPECT_EQ(out.str(), "wrote '" + folder.pathOf("pic.png") + "' (" + size + " pixels)\n");
    const auto png = test::readFileBytes(folder.pathOf("pic.png"));
    ASSERT_TRUE(png);
    const test::PngRead read = test::readPng(*png);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.width, 16u);
    EXPECT_EQ(read.height, c.doubled ? 6u : 3u);
    EXPECT_EQ(read.rgb, expectedRgb(16, 3, c.doubled));
  }
}

TEST(PreviewDepth, RefusesASixteenColourFileWhosePixelDataRunShort) {
  const ScratchDirectory folder;
  const std::string mag = folder.pathOf("pic.mag");
  Bytes file = storedSixteenColours(0x00, 16, 3);
  file.pop_back();  // the last unit has one of its two bytes
  file[32 + 28] = static_cast<unsigned char>(file[32 + 28] - 1);
  test::writeFileBytes(mag, file);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(runPreview({mag}, out, err), ExitStatus::kRefused);
  EXPECT_EQ(err.str(), "veldrin-preview: '" + mag +
                           "' is damaged or not a MAG file: the pixel data run short\n");
  EXPECT_FALSE(folder.exists("pic.png"));
}

}  // namespace
}  // namespace veldrin
