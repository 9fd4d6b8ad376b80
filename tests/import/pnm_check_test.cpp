/*
 * Checks how PNM files are measured, using strings built in memory. pnmLayout takes the bytes and
 * gives the declared size with the number of whole rows the data hold, or nothing for a file it
 * does not take. That layout then goes with the same bytes to pnmOfRowsPresent, whose result is
 * read by pnmLayout again and must count as complete.
 */
#include "import/pnm_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldrin::import {
namespace {

// The span only points into text, so the string has to outlive it.
std::span<const unsigned char> bytesOf(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(PnmCheck, CountsTheRowsTheDataHold) {
  struct Case {
    const char* what;
    std::string file;
    std::uint64_t width, height, rows;
  };
  // Only whole rows count. At 9 pixels wide a P4 row takes 2 bytes, so 5 bytes hold 2 rows; a PF
  // row of one pixel takes 3 floats, 12 bytes, so 24 hold 2.
  const Case cases[] = {
      {"the header that hangs libvips", "P3\n2048 65535\n255\n1 2 3\n", 2048, 65535, 0},
      {"text, complete", "P3\n2 2\n255\n1 2 3 4 5 6\n7 8 9 10 11 12\n", 2, 2, 2},
      {"text, one row and a half", "P3 2 2 255 1 2 3 4 5 6 7 8 9", 2, 2, 1},
      {"text grey with comments", "P2\n# made by hand\n3 2\n# max\n15\n1 2 3\n4 5\n", 3, 2, 1},
      {"text bits without spaces", "P1\n4 2\n0101\n10", 4, 2, 1},
      {"binary, complete", "P6\n2 1\n255\n" + std::string(6, 'x'), 2, 1, 1},
      {"binary 16-bit, one byte short", "P5 3 1 65535\n" + std::string(5, 'x'), 3, 1, 0},
      {"binary bits: a byte a row", "P4\n9 3\n" + std::string(5, '\xff'), 9, 3, 2},
      {"float, two of three rows", "PF\n1 3\n-1.0\n" + std::string(24, '\0'), 1, 3, 2},
      {"no data after the header", "P6\n4 4\n255", 4, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto layout = pnmLayout(bytesOf(c.file));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->width, c.width);
    EXPECT_EQ(layout->height, c.height);
    EXPECT_EQ(layout->rowsPresent, c.rows);
    EXPECT_EQ(layout->complete(), c.rows == c.height);
  }
}

TEST(PnmCheck, LeavesOtherFilesToLibvips) {
  for (const std::string& file :
       {std::string("\x89PNG\r\n"), std::string("P7\n"), std::string("P6\n0 4\n255\n"),
        std::string("P6\nx 4\n255\n"), std::string("P5 4 4 70000\n"), std::string("P")}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(pnmLayout(bytesOf(file)));
  }
}

TEST(PnmCheck, RewritesTheHeaderToTheRowsPresent) {
  const std::string file = "P3\n# comment\n2 3\n255\n1 2 3 4 5 6 7 8 9 10 11 12 13";
  const auto layout = pnmLayout(bytesOf(file));
  ASSERT_TRUE(layout);
  // A row is 6 values, so 13 values hold 2 of the 3 rows; the thirteenth stays in the data.
  const std::vector<unsigned char> rows = pnmOfRowsPresent(bytesOf(file), *layout);
  const std::string text(rows.begin(), rows.end());
  EXPECT_EQ(text, "P3\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11 12 13");
  const auto again = pnmLayout(bytesOf(text));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->complete());
}

}  // namespace
}  // namespace veldrin::import
