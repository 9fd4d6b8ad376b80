// The areas of one colour that the remapping keeps flat: joined left, right, up and down
// only, counted whole however they wind, and kept from the given size on; the steps of a
// gradient left out where asked.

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

// One line a row of the picture, each area's mark a row of the answer.
std::vector<std::string> marksOf(const std::vector<std::uint8_t>& marked, std::size_t width) {
  std::vector<std::string> rows;
  for (std::size_t y = 0; y * width < marked.size(); ++y) {
    std::string line;
    for (std::size_t x = 0; x < width; ++x) line += marked[y * width + x] != 0 ? '1' : '0';
    rows.push_back(line);
  }
  return rows;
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
    EXPECT_EQ(marksOf(oneColourAreas(drawn(c.picture), c.least), c.want[0].size()), c.want);
  }
}

// Letters next to each other in the alphabet are a level apart in red and green: a run of
// them is a gradient. A step is left out where more than half of the pixels it meets lie
// within two levels, and kept otherwise, or always where steps are kept.
TEST(OneColourAreas, LeavesOutTheStepsOfAGradientWhereAsked) {
  struct Case {
    const char* what;
    std::vector<std::string> picture;
    std::vector<std::string> left;  // 1 where marked, the steps left out
    std::vector<std::string> kept;  // the same with the steps kept
  };
  const std::vector<Case> cases = {
      {"a gradient of steps", {"aabbcc", "aabbcc"}, {"000000", "000000"}, {"111111", "111111"}},
      {"two levels apart is a step", {"aacc"}, {"0000"}, {"1111"}},
      {"three levels apart is not", {"aadd"}, {"1111"}, {"1111"}},
      {"a fill meeting half near, half far", {"baaz"}, {"0110"}, {"0110"}},
      {"a fill meeting more near than far", {"baaz", "bbbz"}, {"0001", "0001"}, {"1111", "1111"}},
      // The gradient's first step meets the fill as much as the next step.
      {"a fill beside a gradient",
       {"zzzabc", "zzzabc"},
       {"111100", "111100"},
       {"111111", "111111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RgbaPicture picture = drawn(c.picture);
    const std::size_t width = c.picture[0].size();
    EXPECT_EQ(marksOf(oneColourAreas(picture, 2, GradientSteps::kLeftOut), width), c.left);
    EXPECT_EQ(marksOf(oneColourAreas(picture, 2, GradientSteps::kKept), width), c.kept);
  }
}

}  // namespace
}  // namespace veldrin::import
