// The median cut palette: boxes of the picture's colours split at the median of their
// pixels, each box's middle an entry, so that a rare colour far from the rest keeps one.

#include "import/median_cut.h"

#include <gtest/gtest.h>

#include <vector>

namespace veldrin::import {
namespace {

// A picture of `count` pixels of each colour, one after the other on one line.
RgbaPicture pictureOf(const std::vector<std::pair<Rgb, int>>& colours) {
  RgbaPicture picture;
  for (const auto& [colour, count] : colours) {
    for (int i = 0; i < count; ++i) {
      picture.rgba.insert(picture.rgba.end(), {colour[0], colour[1], colour[2], 255});
      ++picture.width;
    }
  }
  picture.height = picture.width > 0 ? 1 : 0;
  return picture;
}

TEST(MedianCut, SplitsTheWidestBoxAtTheMedianOfItsPixels) {
  struct Case {
    const char* what;
    std::vector<std::pair<Rgb, int>> colours;
    int asked;
    std::vector<Rgb> want;
  };
  const std::vector<Case> cases = {
      {"each colour its own box, at the middle of its cell of 8 levels",
       {{{0, 0, 0}, 5}, {{255, 255, 255}, 5}},
       16,
       {{4, 4, 4}, {252, 252, 252}}},
      {"a rare colour far from the rest keeps an entry",
       {{{0, 0, 0}, 90}, {{255, 0, 0}, 10}},
       2,
       {{4, 4, 4}, {252, 4, 4}}},
      {"the split leaves half the pixels below; each box gives the middle of its range",
       {{{0, 0, 0}, 1}, {{0, 80, 0}, 1}, {{0, 160, 0}, 1}, {{0, 240, 0}, 1}},
       2,
       {{4, 44, 4}, {4, 204, 4}}},
      {"of two boxes as wide the first is split, its upper half put last",
       {{{0, 0, 0}, 1}, {{0, 80, 0}, 1}, {{0, 160, 0}, 1}, {{0, 240, 0}, 1}},
       3,
       {{4, 4, 4}, {4, 204, 4}, {4, 84, 4}}},
      {"the median by pixels, not by colours",
       {{{0, 0, 0}, 1}, {{0, 80, 0}, 1}, {{0, 160, 0}, 1}, {{0, 240, 0}, 9}},
       2,
       {{4, 84, 4}, {4, 244, 4}}},
      {"colours in one cell are one entry",
       {{{16, 16, 16}, 3}, {{23, 20, 17}, 3}},
       16,
       {{20, 20, 20}}},
      {"an empty picture has none", {}, 16, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(medianCutPalette(pictureOf(c.colours), c.asked), c.want);
  }
}

}  // namespace
}  // namespace veldrin::import
