// How far a palette spreads off its line: nothing for greys or one hue's ramp, the ratio of
// the two widest spreads otherwise.

#include "import/palette_spread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace veldrin::import {
namespace {

TEST(SpreadOffLine, IsTheRatioOfTheTwoWidestSpreads) {
  struct Case {
    const char* what;
    std::vector<Rgb> palette;
    double want;
  };
  const std::vector<Case> cases = {
      {"greys", {{0, 0, 0}, {17, 17, 17}, {119, 119, 119}, {255, 255, 255}}, 0},
      {"a ramp of one hue", {{10, 20, 30}, {20, 40, 60}, {40, 80, 120}, {80, 160, 240}}, 0},
      {"one colour", {{90, 40, 200}, {90, 40, 200}}, 0},
      {"a cross three times as long as wide",
       {{68, 128, 128}, {188, 128, 128}, {128, 108, 128}, {128, 148, 128}},
       1.0 / 3},
      // Arms of 50 levels a channel along the grey axis, 25 across it.
      {"a cross off the axes",
       {{78, 78, 78}, {178, 178, 178}, {153, 103, 128}, {103, 153, 128}},
       std::sqrt(1.0 / 6)},
      {"a square", {{0, 0, 7}, {0, 255, 7}, {255, 0, 7}, {255, 255, 7}}, 1},
      {"the corners of the cube",
       {{0, 0, 0},
        {255, 0, 0},
        {0, 255, 0},
        {0, 0, 255},
        {255, 255, 0},
        {255, 0, 255},
        {0, 255, 255},
        {255, 255, 255}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(spreadOffLine(c.palette), c.want, 1e-6);
  }
}

}  // namespace
}  // namespace veldrin::import
