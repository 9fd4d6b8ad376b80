// The areas of one colour that the remapping keeps flat: joined left, right, up and down
// only, counted whole however they wind, and kept from the given size on.

#include "import/flat_areas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldrin::import {
namespace {

// A picture drawn with one letter a pixel, each letter its own colour.
RgbaPicture drawn(const std::vector<std::string>& lines) {
  RgbaPicture picture;
  picture.width = static_cast<std::uint32_t>(lines[0].size());
  picture.height = static_cast<std::uint32_t>(lines.size());
  for (const std::string& line : lines) {
    for (const char letter : line) {
      const auto value = static_cast<std::uint8_t>(letter);
      picture.rgba.insert(picture.rgba.end(),
                          {value, static_cast<std::uint8_t>(255 - value), 7, 255});
    }
  }
  return picture;
}

TEST(OneColourAreas, MarksTheAreasOfAtLeastTheGivenSize) {
  struct Case {
    const char* what;
    std::vector<std::string> picture;
    std::size_t least;
    std::vector<std::string> want;  // 1 where marked
  };
  const std::vector<Case> cases = {
      {"a fill and a lone pixel", {"aaab", "aaaa"}, 4, {"1110", "1111"}},
      {"diagonal pixels are not joined", {"ab", "ba"}, 2, {"00", "00"}},
      {"two arms met late count as one", {"aba", "aba", "aaa"}, 7, {"101", "101", "111"}},
      {"below the size", {"aab", "ccb"}, 3, {"000", "000"}},
      {"two areas of one colour apart", {"aab", "bba"}, 2, {"110", "110"}},
      {"everything at size one", {"ab"}, 1, {"11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> marked = oneColourAreas(drawn(c.picture), c.least);
    std::vector<std::string> got;
    for (std::size_t y = 0; y < c.want.size(); ++y) {
      std::string line;
      for (std::size_t x = 0; x < c.want[0].size(); ++x) {
        line += marked[y * c.want[0].size() + x] != 0 ? '1' : '0';
      }
      got.push_back(line);
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace veldrin::import
