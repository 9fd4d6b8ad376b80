// The search over a dithered picture's indices: it lowers the cost it weighs (measured here
// apart, by the blurred error of the picture measures and each pixel's luma), reaches no
// further than it may, and gives the same picture on one thread or two.

#include "import/blurred_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "import/picture_error.h"
#include "import/quantizing.h"
#include "mag/copy_positions.h"

namespace veldrin::import {
namespace {

RgbaPicture randomPicture(std::uint32_t width, std::uint32_t height, std::mt19937& random,
                          std::uint32_t noise = 24) {
  RgbaPicture picture;
  picture.width = width;
  picture.height = height;
  // Smooth ramps with some noise, as photographs have, so that the dithering has work.
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto noisy = [&](std::uint32_t base) {
        return static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, base + static_cast<std::uint32_t>(random() % noise)));
      };
      picture.rgba.insert(picture.rgba.end(), {noisy(x * 200 / std::max(width, 1u)),
                                               noisy(y * 200 / std::max(height, 1u)),
                                               noisy((x + y) * 100 / (width + height)), 255});
    }
  }
  return picture;
}

std::vector<Rgb> randomPalette(std::size_t size, std::mt19937& random) {
  std::vector<Rgb> palette;
  for (std::size_t i = 0; i < size; ++i) {
    palette.push_back({static_cast<std::uint8_t>(random() % 256),
                       static_cast<std::uint8_t>(random() % 256),
                       static_cast<std::uint8_t>(random() % 256)});
  }
  return palette;
}

double lumaOf(int red, int green, int blue) { return 0.299 * red + 0.587 * green + 0.114 * blue; }

// The cost without copies, in levels squared: the blurred error and the luma term.
double costOf(const RgbaPicture& picture, const std::vector<Rgb>& palette,
              const std::vector<std::uint8_t>& indices, double lumaWeight) {
  double luma = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const Rgb& c = palette[indices[i]];
    const std::uint8_t* p = picture.rgba.data() + 4 * i;
    const double d = lumaOf(c[0], c[1], c[2]) - lumaOf(p[0], p[1], p[2]);
    luma += d * d;
  }
  return static_cast<double>(blurredError(picture, palette, indices)) / 81.0 + lumaWeight * luma;
}

// The indices after the search, from `indices`.
std::vector<std::uint8_t> searched(const RgbaPicture& picture, const std::vector<Rgb>& palette,
                                   std::vector<std::uint8_t> indices,
                                   const BlurredSearch& choices) {
  searchBlurred(picture, palette, indices, choices);
  return indices;
}

TEST(SearchBlurred, LowersTheBlurredErrorAndLumaItWeighs) {
  struct Case {
    std::uint32_t width, height;
    double lumaWeight;
    int unitPixels = 2;
    int sweeps = 2;
    int unitPasses = 0;
  };
  // Pictures of one pixel, one line or column, edges only, and larger; the luma unweighed,
  // weighed as veldrin-import weighs it, and weighed far more; with passes over units of two
  // and four pixels at no worth, so that a unit takes a copy only where it costs less, and
  // such a pass alone.
  const std::vector<Case> cases = {{1, 1, 0},
                                   {7, 1, 0},
                                   {1, 7, 1.5},
                                   {2, 2, 0},
                                   {3, 3, 1.5},
                                   {9, 7, 0},
                                   {9, 7, 6},
                                   {40, 30, 0},
                                   {40, 30, 1.5},
                                   {41, 31, 6},
                                   {9, 1, 0, 4, 2, 3},
                                   {2, 9, 1.5, 2, 2, 3},
                                   {9, 7, 1.5, 4, 2, 3},
                                   {40, 30, 0, 2, 2, 3},
                                   {41, 50, 1.5, 4, 2, 3},
                                   {64, 40, 6, 4, 2, 2},
                                   {41, 50, 0, 4, 0, 1},
                                   {64, 40, 1.5, 4, 0, 1},
                                   {64, 40, 6, 2, 0, 1}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " x " << c.height << ", luma " << c.lumaWeight << ", units of "
                 << c.unitPixels << ", sweeps " << c.sweeps << ", unit passes " << c.unitPasses);
    const RgbaPicture picture = randomPicture(c.width, c.height, random);
    const std::vector<Rgb> palette = randomPalette(24, random);
    std::vector<std::uint8_t> indices = remapPicture(picture, palette, 1.0f);
    const double before = costOf(picture, palette, indices, c.lumaWeight);
    BlurredSearch search;
    search.lumaWeight = c.lumaWeight;
    search.unitPixels = c.unitPixels;
    search.sweeps = c.sweeps;
    search.unitPasses = c.unitPasses;
    searchBlurred(picture, palette, indices, search);
    const double after = costOf(picture, palette, indices, c.lumaWeight);
    EXPECT_LE(after, before + 1e-9);
    // Error diffusion looks only ahead: on a picture of some size the search finds better,
    // most where only the blurred error counts.
    if (c.width * c.height >= 600 && c.sweeps > 0) {
      EXPECT_LT(after, before * (c.lumaWeight == 0 ? 0.95 : 0.99));
    }
  }
}

TEST(SearchBlurred, MixesTwoEntriesForAColourBetweenThemUnlessLumaWeighsMore) {
  struct Case {
    double lumaWeight;
    bool mixes;
  };
  // Grey 12 between entries 10 and 16: taking some 16s brings the blur to 12, at a luma error
  // of 4 against 2 on each pixel that takes it.
  const std::vector<Case> cases = {{0, true}, {0.5, true}, {20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lumaWeight);
    RgbaPicture picture;
    picture.width = 12;
    picture.height = 10;
    for (int i = 0; i < 120; ++i) picture.rgba.insert(picture.rgba.end(), {12, 12, 12, 255});
    const std::vector<Rgb> palette = {{10, 10, 10}, {16, 16, 16}};
    std::vector<std::uint8_t> indices(120, 0);
    BlurredSearch search;
    search.lumaWeight = c.lumaWeight;
    searchBlurred(picture, palette, indices, search);
    int sixteens = 0;
    for (std::uint8_t index : indices) sixteens += index;
    if (c.mixes) {
      EXPECT_GT(sixteens, 20);
      EXPECT_LT(blurredError(picture, palette, indices),
                blurredError(picture, palette, std::vector<std::uint8_t>(120, 0)) / 4);
    } else {
      EXPECT_EQ(sixteens, 0);
    }
  }
}

TEST(SearchBlurred, LeavesKeptPixelsAndGivesTheSameIndicesOnOneThreadAsOnTwo) {
  std::mt19937 random(5);
  const RgbaPicture picture = randomPicture(64, 48, random);
  const std::vector<Rgb> palette = randomPalette(40, random);
  const std::vector<std::uint8_t> dithered = remapPicture(picture, palette, 1.0f);
  // A band of kept pixels across the lines between the halves, and a block inside one.
  std::vector<std::uint8_t> kept(64 * 48, 0);
  for (std::size_t y = 0; y < 48; ++y) {
    for (std::size_t x = 0; x < 64; ++x) {
      kept[y * 64 + x] = (y >= 22 && y < 26 && x < 40) || (x >= 10 && x < 20 && y < 8) ? 1 : 0;
    }
  }
  // Both weighings, the CIELAB one with its metrics found in two halves too, and the passes
  // over the units, whose lower half starts lower down.
  BlurredSearch search;
  search.kept = kept;
  search.lumaWeight = 1.5;
  search.copyWeight = 1.5;
  BlurredSearch inLab = search;
  inLab.rgbWeight = 0.5;
  inLab.labWeight = 3;
  BlurredSearch units = search;
  units.unitPixels = 4;
  units.unitPasses = 3;
  units.unitWorth = 64;
  for (const BlurredSearch& choices : {search, inLab, units}) {
    SCOPED_TRACE(testing::Message()
                 << "CIELAB " << choices.labWeight << ", unit passes " << choices.unitPasses);
    std::vector<std::uint8_t> one = dithered;
    std::vector<std::uint8_t> two = dithered;
    searchBlurred(picture, palette, one, choices, 1);
    searchBlurred(picture, palette, two, choices, 2);
    EXPECT_EQ(one, two);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i] != 0) {
        EXPECT_EQ(one[i], dithered[i]) << "pixel " << i;
      }
      changed += one[i] != dithered[i] ? 1 : 0;
    }
    EXPECT_GT(changed, 100u);
  }
}

TEST(SearchBlurred, WeighsTheBlurredErrorInCielabWhereAsked) {
  std::mt19937 random(9);
  // Soft colours as in photographs: a sky's blue over a field's green and a warm patch, and
  // sixteen of the picture's own colours taken to the 4-bit levels, as at 16 colours.
  RgbaPicture picture;
  picture.width = 96;
  picture.height = 64;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) {
      const bool sky = y < 28;
      const bool warm = x > 60 && y > 36;
      const int r = (sky ? 110 : warm ? 190 : 90) + x / 4 + static_cast<int>(random() % 8);
      const int g = (sky ? 150 : warm ? 120 : 130) + y / 3 + static_cast<int>(random() % 8);
      const int b = (sky ? 200 : warm ? 80 : 70) - y / 2 + static_cast<int>(random() % 8);
      picture.rgba.insert(picture.rgba.end(),
                          {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                           static_cast<std::uint8_t>(b), 255});
    }
  }
  std::vector<Rgb> palette;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* p = picture.rgba.data() + 4 * (random() % (96 * 64));
    palette.push_back({nearestLevel(p[0]), nearestLevel(p[1]), nearestLevel(p[2])});
  }
  const std::vector<std::uint8_t> dithered = remapPicture(picture, palette, 1.0f);
  BlurredSearch plain;
  plain.unitPixels = 4;
  std::vector<std::uint8_t> inRgb = dithered;
  searchBlurred(picture, palette, inRgb, plain);
  BlurredSearch lab = plain;
  lab.rgbWeight = 0;
  lab.labWeight = 6;
  std::vector<std::uint8_t> inLab = dithered;
  searchBlurred(picture, palette, inLab, lab);
  // Each lowers the colour difference the eye sees; each weighing makes its own choices, and
  // the squared sRGB error is least where it alone is weighed.
  const double before = blurredColourDifference(picture, palette, dithered);
  EXPECT_LT(blurredColourDifference(picture, palette, inRgb), before);
  EXPECT_LT(blurredColourDifference(picture, palette, inLab), before);
  EXPECT_NE(inLab, inRgb);
  EXPECT_LT(blurredError(picture, palette, inRgb), blurredError(picture, palette, inLab));
}

TEST(SearchBlurred, CopyWeightMakesMoreUnitsRepeatThePlaceAsideOrAbove) {
  std::mt19937 random(3);
  const RgbaPicture picture = randomPicture(80, 60, random);
  // Many entries close together, so that near ties abound as in a photograph's palette.
  std::vector<Rgb> palette;
  for (int r = 0; r < 256; r += 40) {
    for (int g = 0; g < 256; g += 40) {
      for (int b = 0; b < 256; b += 80) {
        palette.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                           static_cast<std::uint8_t>(b)});
      }
    }
  }
  const auto repeatedUnits = [&](const std::vector<std::uint8_t>& indices) {
    int units = 0;
    for (std::size_t y = 1; y < 60; ++y) {
      for (std::size_t x = 2; x < 80; x += 2) {
        const std::size_t i = y * 80 + x;
        const bool aside = indices[i] == indices[i - 2] && indices[i + 1] == indices[i - 1];
        const bool above = indices[i] == indices[i - 80] && indices[i + 1] == indices[i - 79];
        units += aside || above ? 1 : 0;
      }
    }
    return units;
  };
  const std::vector<std::uint8_t> dithered = remapPicture(picture, palette, 1.0f);
  BlurredSearch search;
  search.lumaWeight = 1.5;
  const std::vector<std::uint8_t> without = searched(picture, palette, dithered, search);
  search.copyWeight = 1.5;
  const std::vector<std::uint8_t> with = searched(picture, palette, dithered, search);
  EXPECT_GT(repeatedUnits(with), repeatedUnits(without) * 5 / 4);
}

// The units of four pixels that repeat an earlier unit at one of the MAG file's copy
// positions, which the file stores as a flag alone.
int copiedUnits(const std::vector<std::uint8_t>& indices, int width, int height) {
  int copied = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x + 4 <= width; x += 4) {
      const std::uint8_t* unit = indices.data() + y * width + x;
      bool found = false;
      for (std::size_t k = 1; k < kCopyPositions.size() && !found; ++k) {
        const int dx = kCopyPositions[k].dx * 2;
        const int dy = kCopyPositions[k].dy;
        if (x + dx < 0 || y + dy < 0) continue;
        found = std::equal(unit, unit + 4, unit + dy * width + dx);
      }
      copied += found ? 1 : 0;
    }
  }
  return copied;
}

TEST(SearchBlurred, UnitPassesMakeUnitsRepeatEarlierOnesAndWorthMakesMore) {
  std::mt19937 random(7);
  // Less noise than most photographs have, so that copies come cheaper.
  const RgbaPicture picture = randomPicture(96, 72, random, 8);
  // Sixteen entries on the 4-bit levels, as at 16 colours.
  std::vector<Rgb> palette;
  for (int i = 0; i < 16; ++i) {
    palette.push_back({nearestLevel(static_cast<std::uint8_t>(random() % 220)),
                       nearestLevel(static_cast<std::uint8_t>(random() % 220)),
                       nearestLevel(static_cast<std::uint8_t>(random() % 130))});
  }
  const std::vector<std::uint8_t> dithered = remapPicture(picture, palette, 1.0f);
  BlurredSearch search;
  search.unitPixels = 4;
  search.lumaWeight = 0.6;
  search.copyWeight = 4;
  const std::vector<std::uint8_t> sweptOnly = searched(picture, palette, dithered, search);
  search.unitPasses = 3;
  const std::vector<std::uint8_t> free = searched(picture, palette, dithered, search);
  search.unitWorth = 128;
  const std::vector<std::uint8_t> worth = searched(picture, palette, dithered, search);
  // At no worth the passes still find copies that cost less, at no more cost than the sweeps
  // alone leave; a worth buys more.
  const int swept = copiedUnits(sweptOnly, 96, 72);
  EXPECT_GT(copiedUnits(free, 96, 72), swept + swept / 10);
  EXPECT_GT(copiedUnits(worth, 96, 72), copiedUnits(free, 96, 72) + swept / 10);
  EXPECT_LE(costOf(picture, palette, free, 0.6), costOf(picture, palette, sweptOnly, 0.6));
}

}  // namespace
}  // namespace veldrin::import
