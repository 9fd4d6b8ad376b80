#include "import/orientation.h"

#include <gtest/gtest.h>

#include <string>

namespace veldrin::import {
namespace {

// A 3 x 2 picture whose pixels are the letters a to f, line by line:  a b c
//                                                                    d e f
RgbaPicture letters() {
  RgbaPicture picture{3, 2, {}};
  for (char c = 'a'; c <= 'f'; ++c)
    picture.rgba.insert(picture.rgba.end(), {static_cast<std::uint8_t>(c), 0, 0, 255});
  return picture;
}

std::string shown(const RgbaPicture& picture) {
  std::string text;
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
    text += static_cast<char>(picture.rgba[i]);
  return text;
}

TEST(Orientation, TurnsTheStoredPictureAsEachExifOrientationSays) {
  struct Case {
    int orientation;
    std::uint32_t width;
    const char* pixels;  // line by line, as shown
  };
  const Case cases[] = {
      {1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"},
      {5, 2, "adbecf"}, {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"},
      {0, 3, "abcdef"}, {9, 3, "abcdef"},  // no orientation that EXIF knows: as stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const RgbaPicture picture = upright(letters(), c.orientation);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, 6 / c.width);
    EXPECT_EQ(shown(picture), c.pixels);
    EXPECT_EQ(orientationSwaps(c.orientation), c.width == 2);
  }
}

}  // namespace
}  // namespace veldrin::import
