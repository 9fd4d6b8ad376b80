// Refining a palette on the levels in CIELAB: the entries move to their samples' mean as the
// eye weighs colour, taken back to the levels.

#include "import/lab_refining.h"

#include <gtest/gtest.h>

#include <vector>

namespace veldrin::import {
namespace {

Lab labOf(const Rgb& colour) { return labOfNinths(9 * colour[0], 9 * colour[1], 9 * colour[2]); }

TEST(LevelsOfLab, TakesCielabBackToTheLevels) {
  struct Case {
    const char* what;
    Lab colour;
    Rgb want;
  };
  const std::vector<Case> cases = {
      {"black", labOf({0, 0, 0}), {0, 0, 0}},
      {"white", labOf({255, 255, 255}), {255, 255, 255}},
      {"red", labOf({255, 0, 0}), {255, 0, 0}},
      {"a colour on the levels", labOf({17, 34, 51}), {17, 34, 51}},
      {"another", labOf({136, 68, 204}), {136, 68, 204}},
      {"near a level", labOf({140, 66, 210}), {136, 68, 204}},
      {"outside the gamut, to its edge", {50, -200, 100}, {0, 153, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(levelsOfLab(c.colour), c.want);
  }
}

TEST(RefineInLab, MovesEachEntryToItsSamplesAsTheEyeWeighsThem) {
  struct Case {
    const char* what;
    std::vector<Rgb> samples;
    std::vector<Rgb> palette;
    int steps;
    std::vector<Rgb> want;
  };
  const std::vector<Case> cases = {
      // Dark olive lies nearer the violet in squared sRGB distance, nearer the pale cyan in
      // CIELAB.
      {"the nearest entry in CIELAB takes the sample",
       {{51, 51, 34}},
       {{85, 0, 255}, {170, 238, 238}},
       1,
       {{85, 0, 255}, {51, 51, 34}}},
      {"the mean of the samples in CIELAB, on the levels",
       {{0, 0, 0}, {68, 68, 68}},
       {{17, 17, 17}, {255, 255, 255}},
       1,
       {levelsOfLab({(labOf({0, 0, 0})[0] + labOf({68, 68, 68})[0]) / 2, 0, 0}), {255, 255, 255}}},
      {"an entry would become another's colour: it stays",
       {{0, 0, 0}, {255, 255, 255}},
       {{17, 17, 17}, {0, 0, 0}, {255, 255, 255}},
       1,
       {{17, 17, 17}, {0, 0, 0}, {255, 255, 255}}},
      {"with no steps nothing moves",
       {{51, 51, 34}},
       {{85, 0, 255}, {170, 238, 238}},
       0,
       {{85, 0, 255}, {170, 238, 238}}},
      // The light greys pull the second entry up in the first step, and then the middle
      // grey goes to the first.
      {"one step",
       {{0, 0, 0}, {51, 51, 51}, {204, 204, 204}, {255, 255, 255}},
       {{34, 34, 34}, {68, 68, 68}},
       1,
       {{0, 0, 0}, {170, 170, 170}}},
      {"steps go on while entries move",
       {{0, 0, 0}, {51, 51, 51}, {204, 204, 204}, {255, 255, 255}},
       {{34, 34, 34}, {68, 68, 68}},
       3,
       {{34, 34, 34}, {221, 221, 221}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Lab> samples;
    for (const Rgb& sample : c.samples) samples.push_back(labOf(sample));
    std::vector<Rgb> palette = c.palette;
    refineInLab(samples, palette, c.steps);
    EXPECT_EQ(palette, c.want);
  }
}

}  // namespace
}  // namespace veldrin::import
