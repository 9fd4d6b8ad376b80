/*
 * Tests writeIndexPng by writing indexed pictures into a MemoryOutput and judging the bytes that
 * come out. Pictures from makePixels go through the writer and are read back with readPngIndices,
 * which must return the same indices, palette, text and line filters. Pictures the writer cannot
 * take must give the exact reason and leave the output empty, and an output of limited capacity
 * must give an error at each cut tried. The random generators have fixed seeds, so each run writes
 * the same pictures.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/files.h"
#include "preview/png_writer.h"
#include "support/png_indices.h"
#include "support/preview_fixtures.h"

namespace veldrin {
namespace {

using At = std::function<std::uint8_t(std::uint32_t, std::uint32_t)>;

// Calls at once per pixel, line by line from the left, so a generator that draws random numbers is
// used in the order of the index vector. A width or height of 0 gives an empty vector.
std::vector<std::uint8_t> makePixels(std::uint32_t width, std::uint32_t height, const At& at) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) pixels.push_back(at(x, y));
  }
  return pixels;
}

// libpng reads back the palette of exactly the file's entries, every index, the bit depth
// of the colours and the Software text; each picture gets the filter that suits it.
TEST(IndexPng, LibpngReadsBackEveryIndexAndThePalette) {
  std::mt19937 random(24);
  struct Case {
    const char* name;
    std::uint32_t width, height, colours;
    int filter;  // 0 none, 1 sub, 2 up
    At at;
  };
  // The noise cases share the one generator by reference and draw from it as the loop reaches
  // them, so adding or moving a noise case changes the pixels of those after it.
  const Case cases[] = {
      {"one pixel of 16 colours", 1, 1, 16, 0, [](auto, auto) { return std::uint8_t{15}; }},
      {"odd width at 4 bits", 7, 3, 16, 0,
       [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>((x + y) % 16); }},
      {"noise of 256 colours", 61, 40, 256, 0,
       [&](auto, auto) { return static_cast<std::uint8_t>(random()); }},
      {"noise of 16 colours, taller than the filter's sample", 640, 400, 16, 0,
       [&](auto, auto) { return static_cast<std::uint8_t>(random() % 16); }},
      {"horizontal ramps", 2048, 300, 256, 1,
       [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x / 3 + y); }},
      {"vertical noise repeated down", 1000, 500, 256, 2,
       [](std::uint32_t x, std::uint32_t) {
         // The product wraps at 32 bits and its top byte is the index: x = 1 gives 0x9E3779B1 and
         // so 158, x = 2 gives 0x3C6EF362 and so 60. Neighbours differ widely while each line
         // equals the one above, so filter up leaves only zeros after the first line.
         return static_cast<std::uint8_t>(x * 2654435761u >> 24);
       }},
      // More than one IDAT chunk of compressed data.
      {"noise over several chunks", 2048, 700, 256, 0,
       [&](auto, auto) { return static_cast<std::uint8_t>(random()); }},
  };
  const RgbPalette palette = test::scrambledPalette();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> pixels = makePixels(c.width, c.height, c.at);
    MemoryOutput out;
    IndexedPicture picture{c.width, c.height, pixels, &palette};
    picture.colours = c.colours;
    ASSERT_EQ(writeIndexPng(out, picture, "veldrin-preview 9.8"), std::nullopt);

    const test::PngIndices png = test::readPngIndices(out.bytes());
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.colourType, 3);
    EXPECT_EQ(png.bitDepth, c.colours == 16 ? 4 : 8);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    const std::vector<std::array<std::uint8_t, 3>> entries(palette.begin(),
                                                           palette.begin() + c.colours);
    EXPECT_EQ(png.palette, entries);
    EXPECT_EQ(png.texts, (std::map<std::string, std::string>{{"Software", "veldrin-preview 9.8"}}));
    // With EXPECT_TRUE a mismatch prints no values; the largest picture has 2048 x 700 = 1,433,600
    // of them.
    EXPECT_TRUE(png.indices == pixels);
    EXPECT_EQ(png.lineFilters, std::vector<int>(c.height, c.filter));
  }
}

TEST(IndexPng, RefusesPicturesItCannotWriteBeforeWritingAnything) {
  const RgbPalette palette = test::scrambledPalette();
  const std::vector<std::uint8_t> six(6, 1);
  // Index 16 opens the second line of the 3 x 2 picture; it is one past the last valid index, 15,
  // when only 16 colours are declared.
  const std::vector<std::uint8_t> sixteen = {0, 1, 2, 16, 4, 5};
  struct Case {
    const char* name;
    IndexedPicture picture;
    std::uint32_t colours;
    const char* reason;
  };
  const Case cases[] = {
      {"no columns",
       {0, 3, {}, &palette},
       256,
       "a PNG file needs at least one pixel, the picture has none"},
      {"no lines",
       {3, 0, {}, &palette},
       256,
       "a PNG file needs at least one pixel, the picture has none"},
      {"too few pixels",
       {4, 2, six, &palette},
       256,
       "the pixels do not match the size of the picture"},
      {"pixels for another width",
       {4, 1, six, &palette},
       256,
       "the pixels do not match the size of the picture"},
      {"no palette", {3, 2, six, nullptr}, 256, "the picture has no palette"},
      {"an index past 16 colours",
       {3, 2, sixteen, &palette},
       16,
       "index 16 lies beyond the palette's 16 entries"},
      {"no entries", {3, 2, six, &palette}, 0, "the palette has no entries to write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedPicture picture = c.picture;
    picture.colours = c.colours;
    MemoryOutput out;
    EXPECT_EQ(writeIndexPng(out, picture, "x"), std::optional<std::string>(c.reason));
    // A refusal has to come before the signature is written, so not one byte may be there.
    EXPECT_TRUE(out.bytes().empty());
  }
}

TEST(IndexPng, ReportsAStreamThatFailsAnywhereInTheFile) {
  const RgbPalette palette = test::scrambledPalette();
  std::mt19937 random(3);
  const std::vector<std::uint8_t> pixels =
      makePixels(1024, 1100, [&](auto, auto) { return static_cast<std::uint8_t>(random()); });
  const IndexedPicture picture{1024, 1100, pixels, &palette};
  MemoryOutput whole;
  ASSERT_EQ(writeIndexPng(whole, picture, "x"), std::nullopt);
  // The full size is measured first, since the later cuts are taken from it. With size - 1 only
  // the last byte finds no room, and that too has to be reported.
  const std::size_t size = whole.bytes().size();
  // The signature, the header, the palette, the text, the first and a later IDAT, IEND.
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{10}, std::size_t{40},
                                     std::size_t{800}, size / 3, size - 20, size - 1}) {
    SCOPED_TRACE(capacity);
    MemoryOutput out(capacity);
    EXPECT_EQ(writeIndexPng(out, picture, "x"),
              std::optional<std::string>("the file cannot be written"));
  }
}

}  // namespace
}  // namespace veldrin
