// The error by which veldrin-import chooses among palettes: the difference seen through a
// 3 x 3 box blur, the edges repeated.

#include "import/picture_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace veldrin::import {
namespace {

TEST(BlurredError, SumsTheBlurredDifference) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    std::size_t odd;     // the pixel that takes entry 1, or none
    std::uint64_t want;  // in 1/81 of a level squared
  };
  // Every pixel grey 10; entry 0 is grey 10 and entry 1 is 9 levels of red above it.
  const std::size_t none = 1000;
  const std::vector<Case> cases = {
      {"the same picture", 4, 3, none, 0},
      // Nine boxes hold the odd pixel once, each a box sum of 9.
      {"one pixel inside", 5, 5, 12, 9 * 81},
      // At a corner the repeated edges count it 4, 2, 2 and 1 times in the four boxes
      // that reach it.
      {"one pixel in a corner", 5, 5, 0, (16 + 4 + 4 + 1) * 81},
  };
  const std::vector<Rgb> palette = {{10, 10, 10}, {19, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RgbaPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.rgba.assign(std::size_t{c.width} * c.height * 4, 10);
    std::vector<std::uint8_t> indices(std::size_t{c.width} * c.height, 0);
    if (c.odd != none) indices[c.odd] = 1;
    EXPECT_EQ(blurredError(picture, palette, indices), c.want);
  }
}

}  // namespace
}  // namespace veldrin::import
