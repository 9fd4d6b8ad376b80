// The remapping behind veldrin-import's reduction: both nearest-colour searches against a
// plain search of every entry, the dithering's keeping of a flat area's colour, and the palette
// refinements.

#include "import/remapping.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace veldrin::import {
namespace {

int distance(const Rgb& a, int r, int g, int b) {
  return (a[0] - r) * (a[0] - r) + (a[1] - g) * (a[1] - g) + (a[2] - b) * (a[2] - b);
}

std::uint8_t nearestOfAll(const std::vector<Rgb>& palette, int r, int g, int b) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < palette.size(); ++i) {
    if (distance(palette[i], r, g, b) < distance(palette[best], r, g, b)) best = i;
  }
  return static_cast<std::uint8_t>(best);
}

RgbaPicture flatPicture(std::uint32_t width, std::uint32_t height, Rgb colour) {
  RgbaPicture picture;
  picture.width = width;
  picture.height = height;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    picture.rgba.insert(picture.rgba.end(), {colour[0], colour[1], colour[2], 255});
  }
  return picture;
}

// The colours of random picks, and the corners and edges of the cube, where the cells end.
void expectNearestOfAll(NearestColour nearest, const std::vector<Rgb>& palette,
                        std::mt19937& random) {
  for (int n = 0; n < 20000; ++n) {
    const int r = static_cast<int>(random() % 256);
    const int g = static_cast<int>(random() % 256);
    const int b = static_cast<int>(random() % 256);
    ASSERT_EQ(nearest(r, g, b), nearestOfAll(palette, r, g, b))
        << palette.size() << " entries, colour " << r << "," << g << "," << b;
  }
  for (int r : {0, 3, 4, 31, 32, 255}) {
    for (int g : {0, 127, 128, 255}) {
      for (int b : {0, 7, 8, 255}) ASSERT_EQ(nearest(r, g, b), nearestOfAll(palette, r, g, b));
    }
  }
}

// Palettes of every size that matter: one entry, a few, clustered, repeated, 256 spread.
TEST(NearestColour, FindsTheNearestEntryOfAllWithTheLowestIndexOnATie) {
  std::mt19937 random(7);
  const auto randomPalette = [&](std::size_t size, int spread) {
    std::vector<Rgb> palette;
    const int base = static_cast<int>(random() % static_cast<unsigned>(257 - spread));
    for (std::size_t i = 0; i < size; ++i) {
      palette.push_back({static_cast<std::uint8_t>(base + random() % spread),
                         static_cast<std::uint8_t>(base + random() % spread),
                         static_cast<std::uint8_t>(base + random() % spread)});
    }
    return palette;
  };
  std::vector<std::vector<Rgb>> palettes = {
      {{10, 20, 30}},
      {{0, 0, 0}, {255, 255, 255}},
      {{0, 0, 0}, {0, 0, 0}, {8, 8, 8}, {8, 8, 8}},  // repeated entries: the first wins
      randomPalette(16, 256),
      randomPalette(256, 256),
      randomPalette(256, 12),   // many entries in a few cells
      randomPalette(100, 256),  // a last group part filled
  };
  // Levels 50 apart, the brightest first: colours halfway tie between entries whose sums
  // differ, so the lower index must win across the groups of the sorted search.
  std::vector<Rgb> cube;
  for (int r = 250; r >= 0; r -= 50) {
    for (int g = 250; g >= 0; g -= 50) {
      for (int b = 250; b >= 0; b -= 50) {
        cube.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                        static_cast<std::uint8_t>(b)});
      }
    }
  }
  palettes.push_back(cube);
  std::vector<Rgb> greys;  // many groups, each of a narrow band of sums
  for (int v = 0; v < 256; ++v) {
    const auto grey = static_cast<std::uint8_t>(v);
    greys.push_back({grey, grey, grey});
  }
  palettes.push_back(greys);
  // A build that lost the wide search's compile options would quietly test the cells alone.
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(NearestColour::preferredWay(), NearestColour::Way::kWide);
  }
#endif
  for (const NearestColour::Way way : NearestColour::availableWays()) {
    SCOPED_TRACE(way == NearestColour::Way::kWide ? "wide" : "cells");
    for (const std::vector<Rgb>& palette : palettes) {
      expectNearestOfAll(NearestColour(palette, way), palette, random);
    }
  }
}

// Entry 0 lies as far from grey 100 as the entry nearest in the sum of its channels, straight
// along the grey axis, where the bound that leaves groups out is met exactly: its group must
// still be searched for the lower index to win.
TEST(NearestColour, SearchesAGroupThatCanHoldAnEqualDistanceAtItsBound) {
  std::vector<Rgb> palette = {{110, 110, 110}};
  for (std::uint8_t k = 0; k < 16; ++k) palette.push_back({k, 0, 0});
  for (const Rgb& far : std::vector<Rgb>{{255, 55, 0},
                                         {255, 0, 55},
                                         {0, 255, 55},
                                         {55, 255, 0},
                                         {0, 55, 255},
                                         {55, 0, 255},
                                         {200, 110, 0}}) {
    palette.push_back(far);  // the sum of the one nearest, 310, far from grey 100
  }
  palette.push_back({90, 110, 110});
  for (std::uint8_t k = 0; k < 15; ++k) palette.push_back({255, 255, std::uint8_t(200 + k)});
  for (const NearestColour::Way way : NearestColour::availableWays()) {
    SCOPED_TRACE(way == NearestColour::Way::kWide ? "wide" : "cells");
    NearestColour nearest(palette, way);
    EXPECT_EQ(int{nearest(100, 100, 100)}, 0);
  }
}

TEST(RemapPicture, WithoutDitheringEveryPixelTakesItsNearestColour) {
  std::mt19937 random(3);
  RgbaPicture picture;
  picture.width = 37;
  picture.height = 11;
  for (std::uint32_t i = 0; i < picture.width * picture.height; ++i) {
    picture.rgba.insert(picture.rgba.end(),
                        {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                         static_cast<std::uint8_t>(random()), 255});
  }
  const std::vector<Rgb> palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {40, 90, 200}};
  const std::vector<std::uint8_t> indices = remapPicture(picture, palette, 0.0f);
  ASSERT_EQ(indices.size(), picture.rgba.size() / 4);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint8_t* p = &picture.rgba[4 * i];
    EXPECT_EQ(indices[i], nearestOfAll(palette, p[0], p[1], p[2])) << "pixel " << i;
  }
}

// A flat grey between black and white is dithered to about its own brightness, on lines of
// both directions, and the error never runs off the edges into a wrong index.
TEST(RemapPicture, DitheringKeepsTheColourOfAFlatArea) {
  const std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}};
  for (const std::uint8_t grey : {std::uint8_t{64}, std::uint8_t{128}, std::uint8_t{200}}) {
    const RgbaPicture picture = flatPicture(50, 40, {grey, grey, grey});
    const std::vector<std::uint8_t> indices = remapPicture(picture, palette, 1.0f);
    std::size_t white = 0;
    for (const std::uint8_t index : indices) {
      ASSERT_LT(index, 2);
      white += index;
    }
    const double mean = 255.0 * static_cast<double>(white) / static_cast<double>(indices.size());
    EXPECT_NEAR(mean, grey, 12.0) << "grey " << int{grey};
  }
  // A colour the palette holds stays exactly that colour.
  const RgbaPicture exact = flatPicture(9, 9, {255, 255, 255});
  for (const std::uint8_t index : remapPicture(exact, palette, 1.0f)) EXPECT_EQ(index, 1);
}

// Two entries nearly alike, and a picture between them: with dithering, the preference takes
// the one that repeats the pixel a MAG unit to the left or above far more often; without
// dithering every pixel still takes its nearest entry.
TEST(RemapPicture, PrefersANearTieThatRepeatsACopyPosition) {
  // Widths of whole units and of a part unit at the end of each line, at both unit sizes.
  struct Case {
    std::uint32_t width;
    int unit;
  };
  for (const Case c : {Case{40, 2}, Case{37, 2}, Case{40, 4}, Case{38, 4}}) {
    SCOPED_TRACE(testing::Message() << c.width << " wide, units of " << c.unit);
    std::mt19937 random(5);
    RgbaPicture picture;
    picture.width = c.width;
    picture.height = 20;
    for (std::uint32_t i = 0; i < picture.width * picture.height; ++i) {
      picture.rgba.insert(picture.rgba.end(),
                          {static_cast<std::uint8_t>(99 + random() % 6), 100, 100, 255});
    }
    const std::vector<Rgb> palette = {{100, 100, 100}, {103, 100, 100}};
    const auto repeats = [&](const std::vector<std::uint8_t>& indices) {
      int count = 0;
      const std::size_t unit = static_cast<std::size_t>(c.unit);
      for (std::size_t y = 1; y < picture.height; ++y) {
        for (std::size_t x = unit; x < picture.width; ++x) {
          const std::uint8_t at = indices[y * picture.width + x];
          count += at == indices[y * picture.width + x - unit] ||
                   at == indices[(y - 1) * picture.width + x];
        }
      }
      return count;
    };
    const int plain = repeats(remapPicture(picture, palette, 1.0f));
    const int preferred = repeats(remapPicture(picture, palette, 1.0f, {{}, c.unit}));
    EXPECT_GT(preferred, plain + plain / 10);
    const std::vector<std::uint8_t> undithered = remapPicture(picture, palette, 0.0f, {{}, c.unit});
    for (std::size_t i = 0; i < undithered.size(); ++i) {
      const std::uint8_t* p = &picture.rgba[4 * i];
      ASSERT_EQ(undithered[i], nearestOfAll(palette, p[0], p[1], p[2])) << "pixel " << i;
    }
  }
}

// Marked pixels take their own nearest colour and pass no error on: a grey that would be
// dithered between black and white stays black where marked, and the rest still dithers.
TEST(RemapPicture, LeavesMarkedPixelsUndithered) {
  const RgbaPicture picture = flatPicture(20, 10, {100, 100, 100});
  std::vector<std::uint8_t> marked(200, 0);
  for (std::size_t i = 0; i < 100; ++i) marked[i] = 1;  // the upper half
  const std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}};
  const std::vector<std::uint8_t> indices = remapPicture(picture, palette, 1.0f, {marked});
  std::size_t white = 0;
  for (std::size_t i = 0; i < 200; ++i) {
    if (i < 100) {
      ASSERT_EQ(indices[i], 0) << "pixel " << i;
    } else {
      white += indices[i];
    }
  }
  EXPECT_NEAR(255.0 * static_cast<double>(white) / 100.0, 100.0, 20.0);
}

TEST(RefinePalette, MovesEntriesToTheirPixelsAndKeepsLevelsAndUnusedEntries) {
  // Two clusters of pixels and an entry far from both.
  RgbaPicture picture = flatPicture(4, 2, {0, 0, 0});
  const Rgb colours[8] = {{10, 10, 10},   {14, 14, 14},   {12, 12, 12},   {12, 12, 12},
                          {200, 100, 50}, {204, 100, 50}, {200, 104, 50}, {204, 104, 50}};
  for (int i = 0; i < 8; ++i) {
    for (int c = 0; c < 3; ++c) picture.rgba[4 * i + c] = colours[i][c];
  }
  std::vector<Rgb> palette = {{0, 0, 0}, {255, 128, 0}, {0, 0, 255}};
  refinePalette(picture, palette, 3, false);
  EXPECT_EQ(palette[0], (Rgb{12, 12, 12}));
  EXPECT_EQ(palette[1], (Rgb{202, 102, 50}));
  EXPECT_EQ(palette[2], (Rgb{0, 0, 255}));  // nearest to no pixel

  std::vector<Rgb> levels = {{0, 0, 0}, {255, 136, 0}, {0, 0, 255}};
  refinePalette(picture, levels, 3, true);
  EXPECT_EQ(levels[0], (Rgb{17, 17, 17}));
  EXPECT_EQ(levels[1], (Rgb{204, 102, 51}));
  EXPECT_EQ(levels[2], (Rgb{0, 0, 255}));
}

// Under the dithering each entry moves half way to the colours it was chosen for, pixel and
// error: a grey between black and white draws both in, to where they dither it with less
// noise; undithered, that is half a k-means step, and an entry chosen for nothing stays.
TEST(RefineDithered, MovesEachEntryHalfWayToTheColoursItWasChosenFor) {
  const RgbaPicture grey = flatPicture(40, 30, {100, 100, 100});
  std::vector<Rgb> plain = {{0, 0, 0}, {255, 255, 255}};
  refineDithered(grey, plain, 0.0f, false, 1);
  EXPECT_EQ(plain[0], (Rgb{50, 50, 50}));
  EXPECT_EQ(plain[1], (Rgb{255, 255, 255}));

  std::vector<Rgb> dithered = {{0, 0, 0}, {255, 255, 255}};
  refineDithered(grey, dithered, 1.0f, false, 2);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(dithered[0][c], 10);
    EXPECT_LT(dithered[0][c], 100);
    EXPECT_GT(dithered[1][c], 100);
    EXPECT_LT(dithered[1][c], 245);
  }
  std::vector<Rgb> onOneThread = {{0, 0, 0}, {255, 255, 255}};
  refineDithered(grey, onOneThread, 1.0f, false, 1);
  EXPECT_EQ(onOneThread, dithered);

  // On the levels the half-way colours are taken to their nearest levels x 17.
  std::vector<Rgb> levels = {{0, 0, 0}, {255, 255, 255}};
  refineDithered(grey, levels, 0.0f, true, 2);
  EXPECT_EQ(levels[0], (Rgb{51, 51, 51}));
  EXPECT_EQ(levels[1], (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace veldrin::import
