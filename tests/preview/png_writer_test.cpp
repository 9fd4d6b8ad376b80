/*
 * Writes small indexed pictures through writeRgbPng into a MemoryOutput and judges the bytes that
 * arrive there. Good pictures are read back with the PNG readers of the test support, and one file
 * also goes to disk to be recognised as the program's own. For failures, the output gets a limited
 * capacity or the picture contradicts itself, and the returned reason is compared word for word.
 * An empty optional from writeRgbPng stands for success throughout.
 */
#include "preview/png_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "cli/own_output.h"
#include "core/version.h"
#include "platform/files.h"
#include "support/png_reading.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

// Lines come top to bottom and x runs fastest, so pixel (x, y) sits at y * width + x. For the 3 x
// 2 case below, x + 10 * y gives 0, 1, 2, 10, 11, 12.
std::vector<std::uint8_t> makePixels(
    std::uint32_t width, std::uint32_t height,
    const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& at) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) pixels.push_back(at(x, y));
  }
  return pixels;
}

TEST(PngWriter, WritesEveryPixelInItsPaletteColour) {
  // The fixed seed gives the noise case the same pixels on each run, so a failure can be repeated.
  std::mt19937 random(6);
  struct Case {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::function<std::uint8_t(std::uint32_t, std::uint32_t)> at;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, [](std::uint32_t, std::uint32_t) { return std::uint8_t{200}; }},
      {"odd width", 3, 2,
       [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x + 10 * y); }},
      {"every index once", 256, 1,
       [](std::uint32_t x, std::uint32_t) { return static_cast<std::uint8_t>(x); }},
      {"noise", 17, 33,
       [&](std::uint32_t, std::uint32_t) { return static_cast<std::uint8_t>(random()); }},
      {"widest picture", 2048, 3,
       [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x ^ y); }},
  };
  const RgbPalette palette = test::scrambledPalette();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> pixels = makePixels(c.width, c.height, c.at);
    MemoryOutput out;
    EXPECT_EQ(writeRgbPng(out, {c.width, c.height, pixels, &palette}), std::nullopt);

    const test::PngRead png = test::readPng(out.bytes());
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_TRUE(png.rgb8);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    // One index becomes three bytes here: the 17 x 33 picture has 561 indices and expects 1683
    // bytes.
    std::vector<std::uint8_t> expected;
    for (std::uint8_t index : pixels)
      expected.insert(expected.end(), palette[index].begin(), palette[index].end());
    EXPECT_EQ(png.rgb, expected);
  }
}

// The chunk by which a later run knows a preview it may replace.
TEST(PngWriter, NamesItselfInASoftwareText) {
  const RgbPalette palette = test::scrambledPalette();
  const std::vector<std::uint8_t> pixels(6, 3);
  MemoryOutput out;
  ASSERT_EQ(writeRgbPng(out, {3, 2, pixels, &palette}), std::nullopt);
  using Texts = std::vector<std::pair<std::string, std::string>>;
  // The whole list is compared, so an additional text chunk would fail this as surely as a wrong
  // version.
  EXPECT_EQ(test::readPngTexts(out.bytes()),
            (Texts{{"Software", std::string("veldrin-preview ") + kVersion}}));
  const ScratchDirectory folder;
  folder.write("pic.png", std::string(out.bytes().begin(), out.bytes().end()));
  EXPECT_TRUE(cli::isOwnOutput(folder.pathOf("pic.png"), cli::OutputKind::kPreviewPng));
}

TEST(PngWriter, ReportsAStreamThatFailsAnywhereInTheFile) {
  const RgbPalette palette = test::scrambledPalette();
  const std::vector<std::uint8_t> pixels = makePixels(64, 64, [](std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(x * 31 + y * 17);
  });
  const IndexedPicture picture{64, 64, pixels, &palette};
  // A first run without a limit measures the file, since two of the capacities below are taken
  // from its size.
  MemoryOutput whole;
  ASSERT_EQ(writeRgbPng(whole, picture), std::nullopt);
  const std::size_t size = whole.bytes().size();

  // In the signature, in the header chunk, in the picture data, and the very last byte.
  for (std::size_t capacity :
       {std::size_t{0}, std::size_t{5}, std::size_t{20}, size / 2, size - 1}) {
    SCOPED_TRACE(capacity);
    // With size - 1 everything but the last byte fits, so a failure must be noticed even at the
    // very end.
    MemoryOutput out(capacity);
    EXPECT_EQ(writeRgbPng(out, picture), std::optional<std::string>("the file cannot be written"));
  }
}

TEST(PngWriter, RefusesPicturesItCannotWriteBeforeWritingAnything) {
  const RgbPalette palette = test::scrambledPalette();
  // Six pixels fit 3 x 2 but none of the other sizes below: 4 x 2 needs 8, while 2 x 2 and 4 x 1
  // need 4. The case without a palette uses 3 x 2 so that the size check cannot refuse it first.
  const std::vector<std::uint8_t> six(6, 1);
  struct Case {
    const char* name;
    IndexedPicture picture;
    const char* reason;
  };
  const Case cases[] = {
      {"no columns",
       {0, 3, {}, &palette},
       "a PNG file needs at least one pixel, the picture has none"},
      {"no lines",
       {3, 0, {}, &palette},
       "a PNG file needs at least one pixel, the picture has none"},
      {"too few pixels", {4, 2, six, &palette}, "the pixels do not match the size of the picture"},
      {"too many pixels", {2, 2, six, &palette}, "the pixels do not match the size of the picture"},
      {"pixels for another width",
       {4, 1, six, &palette},
       "the pixels do not match the size of the picture"},
      {"no palette", {3, 2, six, nullptr}, "the picture has no palette"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryOutput out;
    EXPECT_EQ(writeRgbPng(out, c.picture), std::optional<std::string>(c.reason));
    EXPECT_TRUE(out.bytes().empty());
  }
}

}  // namespace
}  // namespace veldrin
