// The size a picture takes on pixels that are not square: the rounding, the bounds and the
// box, apart from any picture.

#include "import/target_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace veldrin::import {
namespace {

// Worked by the table: one axis of the picture is scaled down by the pixel's shape and the other
// kept, then both shrink together until they fit the box. 1920 x 1080 at 5:6 becomes 1920 x 900,
// and a third of that is 640 x 300.
TEST(TargetScreen, ShownSizeKeepsTheProportionsAsTheScreenShowsThem) {
  struct Case {
    const char* what;
    std::uint64_t width, height;
    PixelAspect aspect;
    std::optional<PixelBox> box;
    PixelBox want;
  };
  // Rounding is to the nearest whole pixel with halves going up, so 3 lines at 1:2 are 1.5 and
  // give 2. A result that rounds to 0 is raised to 1: one line at 5:12 is about 0.42. Without a
  // box nothing but the pixel shape changes the size.
  const Case cases[] = {
      {"4:3 at 5:6 fills 640x400", 640, 480, {5, 6}, PixelBox{640, 400}, {640, 400}},
      {"a large 4:3 photograph at 5:6", 4000, 3000, {5, 6}, PixelBox{640, 400}, {640, 400}},
      {"square pixels fit as before", 4000, 3000, {1, 1}, PixelBox{640, 400}, {533, 400}},
      {"a 16:9 photograph at 5:6", 1920, 1080, {5, 6}, PixelBox{640, 400}, {640, 300}},
      {"no box: the shape alone", 640, 480, {5, 6}, std::nullopt, {640, 400}},
      {"never enlarged to fill the box", 320, 200, {5, 6}, PixelBox{640, 400}, {320, 167}},
      {"200 lines of 5:12", 640, 480, {5, 12}, PixelBox{640, 200}, {640, 200}},
      {"a 640x400 picture on 200 lines", 640, 400, {5, 12}, PixelBox{640, 200}, {640, 167}},
      {"wide pixels shrink the columns", 320, 240, {6, 5}, std::nullopt, {267, 240}},
      {"the box's width binds", 1000, 1000, {5, 6}, PixelBox{100, 100}, {100, 83}},
      {"the box's height binds", 1000, 1000, {6, 5}, PixelBox{100, 100}, {83, 100}},
      {"a half line rounds up", 3, 3, {1, 2}, std::nullopt, {3, 2}},
      {"a half column rounds up", 3, 3, {2, 1}, std::nullopt, {2, 3}},
      {"at least one line", 1, 1, {5, 12}, std::nullopt, {1, 1}},
      {"at least one line of a long strip", 100000, 1, {5, 6}, PixelBox{2048, 65535}, {2048, 1}},
      {"the MAG limits as a box", 100000, 100, {5, 6}, PixelBox{2048, 65535}, {2048, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shownSize(c.width, c.height, c.aspect, c.box), c.want);
  }
}

// With no box given, a line count alone still makes one, 2048 columns wide. With both, the width
// comes from the box and the height is the smaller of its height and the line count: 400 and 200
// give 200, 150 and 200 give 150.
TEST(TargetScreen, TheScreensLinesCapTheBoxAndDoubleThePixels) {
  struct Case {
    const char* what;
    std::optional<PixelBox> fit;
    std::optional<int> lines;
    std::optional<PixelBox> box;
    PixelAspect pixel;  // of 5:6 on the 400-line screen
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, std::nullopt, {5, 6}},
      {"--fit alone", PixelBox{640, 400}, std::nullopt, PixelBox{640, 400}, {5, 6}},
      {"400 lines", std::nullopt, 400, PixelBox{2048, 400}, {5, 6}},
      {"200 lines", std::nullopt, 200, PixelBox{2048, 200}, {5, 12}},
      {"200 lines of a box", PixelBox{640, 400}, 200, PixelBox{640, 200}, {5, 12}},
      {"a box of fewer lines", PixelBox{640, 150}, 200, PixelBox{640, 150}, {5, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(screenBox(c.fit, c.lines), c.box);
    // Halving the lines makes each pixel twice as tall, so 5:6 turns into 5:12. The pixel depends
    // on the line count only, not on the box.
    EXPECT_EQ(linePixel(PixelAspect{5, 6}, c.lines), c.pixel);
  }
}

}  // namespace
}  // namespace veldrin::import
