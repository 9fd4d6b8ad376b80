// Refining a palette on the levels in CIELAB: the entries move to their samples' mean as the
// eye weighs colour, taken back to the levels.

#include "import/lab_refining.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace veldrin::import {
namespace {

Lab labOf(const Rgb& colour) { return labOfNinths(9 * colour[0], 9 * colour[1], 9 * colour[2]); }

TEST(ColourOfLab, TakesCielabBackToSrgbAndTheLevels) {
  struct Case {
    const char* what;
    Lab colour;
    bool levels;
    Rgb want;
  };
  const std::vector<Case> cases = {
      {"black", labOf({0, 0, 0}), true, {0, 0, 0}},
      {"white", labOf({255, 255, 255}), true, {255, 255, 255}},
      {"red", labOf({255, 0, 0}), true, {255, 0, 0}},
      {"a colour on the levels", labOf({17, 34, 51}), true, {17, 34, 51}},
      {"another", labOf({136, 68, 204}), true, {136, 68, 204}},
      {"near a level", labOf({140, 66, 210}), true, {136, 68, 204}},
      {"the same free of the levels", labOf({140, 66, 210}), false, {140, 66, 210}},
      {"a dark one free of the levels", labOf({3, 9, 1}), false, {3, 9, 1}},
      {"outside the gamut, to its edge", {50, -200, 100}, true, {0, 153, 0}},
      {"outside the gamut, free of the levels", {50, -200, 100}, false, {0, 158, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(colourOfLab(c.colour, c.levels), c.want);
  }
}

TEST(RefineInLab, MovesEachEntryToItsSamplesAsTheEyeWeighsThem) {
  struct Case {
    const char* what;
    std::vector<Rgb> samples;
    std::vector<Rgb> palette;
    int steps;
    bool levels;
    std::vector<Rgb> want;
  };
  const std::vector<Case> cases = {
      // Dark olive lies nearer the violet in squared sRGB distance, nearer the pale cyan in
      // CIELAB.
      {"the nearest entry in CIELAB takes the sample",
       {{51, 51, 34}},
       {{85, 0, 255}, {170, 238, 238}},
       1,
       true,
       {{85, 0, 255}, {51, 51, 34}}},
      {"the mean of the samples in CIELAB, on the levels",
       {{0, 0, 0}, {68, 68, 68}},
       {{17, 17, 17}, {255, 255, 255}},
       1,
       true,
       {colourOfLab({(labOf({0, 0, 0})[0] + labOf({68, 68, 68})[0]) / 2, 0, 0}, true),
        {255, 255, 255}}},
      {"the mean of the samples in CIELAB, free of the levels",
       {{0, 0, 0}, {68, 68, 68}},
       {{17, 17, 17}, {255, 255, 255}},
       1,
       false,
       {colourOfLab({(labOf({0, 0, 0})[0] + labOf({68, 68, 68})[0]) / 2, 0, 0}, false),
        {255, 255, 255}}},
      {"of two entries as near, the first takes the sample",
       {{51, 51, 34}},
       {{85, 0, 255}, {85, 0, 255}},
       1,
       true,
       {{51, 51, 34}, {85, 0, 255}}},
      {"the search from the sample's lightness finds the nearest beyond nearer lightnesses",
       {{51, 51, 34}},
       {{68, 68, 51}, {51, 51, 0}, {34, 34, 170}, {85, 85, 68}},
       1,
       false,
       {{51, 51, 34}, {51, 51, 0}, {34, 34, 170}, {85, 85, 68}}},
      {"an entry would become another's colour: it stays",
       {{0, 0, 0}, {255, 255, 255}},
       {{17, 17, 17}, {0, 0, 0}, {255, 255, 255}},
       1,
       true,
       {{17, 17, 17}, {0, 0, 0}, {255, 255, 255}}},
      {"with no steps nothing moves",
       {{51, 51, 34}},
       {{85, 0, 255}, {170, 238, 238}},
       0,
       true,
       {{85, 0, 255}, {170, 238, 238}}},
      // The light greys pull the second entry up in the first step, and then the middle
      // grey goes to the first.
      {"one step",
       {{0, 0, 0}, {51, 51, 51}, {204, 204, 204}, {255, 255, 255}},
       {{34, 34, 34}, {68, 68, 68}},
       1,
       true,
       {{0, 0, 0}, {170, 170, 170}}},
      {"steps go on while entries move",
       {{0, 0, 0}, {51, 51, 51}, {204, 204, 204}, {255, 255, 255}},
       {{34, 34, 34}, {68, 68, 68}},
       3,
       true,
       {{34, 34, 34}, {221, 221, 221}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Lab> samples;
    for (const Rgb& sample : c.samples) samples.push_back(labOf(sample));
    std::vector<Rgb> palette = c.palette;
    refineInLab(samples, palette, c.steps, c.levels);
    EXPECT_EQ(palette, c.want);
  }
}

std::size_t nearestOfAllInLab(const std::vector<Lab>& palette, float l, float a, float b) {
  std::size_t best = 0;
  float least = std::numeric_limits<float>::infinity();
  for (std::size_t k = 0; k < palette.size(); ++k) {
    const float dl = l - static_cast<float>(palette[k][0]);
    const float da = a - static_cast<float>(palette[k][1]);
    const float db = b - static_cast<float>(palette[k][2]);
    const float d = dl * dl + da * da + db * db;
    if (d < least) {
      least = d;
      best = k;
    }
  }
  return best;
}

std::string nameOf(NearestInLab::Way way) {
  return way == NearestInLab::Way::kWide ? "wide" : "one by one";
}

// Whole numbers in palettes and colours make many ties, which the lowest index must win.
TEST(NearestInLab, FindsTheNearestEntryOfAllWithTheLowestIndexOnATie) {
  std::mt19937 random(11);
  const auto whole = [&](int low, int high) {
    return static_cast<double>(low +
                               static_cast<int>(random() % static_cast<unsigned>(high - low + 1)));
  };
  std::vector<std::vector<Lab>> palettes;
  for (const std::size_t size : {1, 2, 9, 16, 100, 256}) {
    std::vector<Lab> palette;
    for (std::size_t k = 0; k < size; ++k)
      palette.push_back({whole(0, 100), whole(-20, 20), whole(-20, 20)});
    palettes.push_back(palette);
  }
  palettes.push_back(std::vector<Lab>(40, Lab{50, 0, 0}));  // one colour in every entry
  for (const NearestInLab::Way way : NearestInLab::availableWays()) {
    SCOPED_TRACE(nameOf(way));
    for (const std::vector<Lab>& palette : palettes) {
      const NearestInLab nearest(palette, way);
      for (int n = 0; n < 5000; ++n) {
        const auto l = static_cast<float>(whole(-5, 105));
        const auto a = static_cast<float>(whole(-25, 25));
        const auto b = static_cast<float>(whole(-25, 25));
        ASSERT_EQ(nearest(l, a, b), nearestOfAllInLab(palette, l, a, b))
            << palette.size() << " entries, colour " << l << "," << a << "," << b;
      }
    }
  }
}

// Entry 0 lies as far from the colour as the entry found first, straight along the
// lightness, two groups of eight away: where the bound that leaves groups out is met exactly,
// the group must still be searched for the lower index to win.
TEST(NearestInLab, SearchesAGroupThatCanHoldAnEqualDistanceAtItsBound) {
  std::vector<Lab> palette = {{60, 0, 0}};
  for (int k = 0; k < 8; ++k) palette.push_back({10, 100, 0});
  for (int k = 0; k < 7; ++k) palette.push_back({50, -100, 0});
  palette.push_back({50, 0, 10});
  for (int k = 0; k < 8; ++k) palette.push_back({58, 0, 100});
  for (int k = 0; k < 7; ++k) palette.push_back({70, 100, 100});
  for (const NearestInLab::Way way : NearestInLab::availableWays()) {
    SCOPED_TRACE(nameOf(way));
    EXPECT_EQ(NearestInLab(palette, way)(50, 0, 0), 0u);
  }
}

// The samples are summed in two halves, on two threads where allowed: the same palette.
TEST(RefineInLab, GivesTheSamePaletteOnOneThreadAsOnTwo) {
  std::vector<Lab> samples;
  unsigned seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int i = 0; i < 5001; ++i) samples.push_back(labOf({next(), next(), next()}));
  for (const bool levels : {true, false}) {
    SCOPED_TRACE(levels);
    std::vector<Rgb> start;
    for (int i = 0; i < 40; ++i) start.push_back({next(), next(), next()});
    std::vector<Rgb> one = start;
    std::vector<Rgb> two = start;
    refineInLab(samples, one, 4, levels, 1);
    refineInLab(samples, two, 4, levels, 2);
    EXPECT_EQ(one, two);
    EXPECT_NE(one, start);
  }
}

}  // namespace
}  // namespace veldrin::import
