/*
 * Checks three small text readers against tables of cases: finding a variable among NAME=value
 * entries, taking the first word of a text, and reading a decimal number. The expected values pin
 * down the edges, where an absent result differs from an empty or zero one.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <limits>

namespace veldrin {
namespace {

// A name ends at the first '=' and must match in case and blanks, so "EQ=a" finds nothing and
// "USER " is a variable of its own. An entry without '=' is passed over, and an empty value is
// still a value, unlike nullopt.
TEST(Environment, FindsAnEntryByItsExactName) {
  const Environment environment = {"USERNAME=u",         "user=lower",  "USER =CAROL",
                                   "USER=ALICE",         "USER=second", "NOEQUALS",
                                   "PATH=/bin:/usr/bin", "EQ=a=b",      "EMPTY="};
  struct Case {
    const char* name;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"USER", "ALICE"},  // the first entry of that name
      {"USER ", "CAROL"},         {"USER  ", std::nullopt},
      {"user", "lower"},          {"User", std::nullopt},
      {"USE", std::nullopt},      {"USERNAME", "u"},
      {"NOEQUALS", std::nullopt}, {"EQ", "a=b"},  // the value runs from the first '='
      {"EQ=a", std::nullopt},     {"EMPTY", ""},
      {"MISSING", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.name + "]");
    EXPECT_EQ(lookupEnvironment(environment, c.name), c.want);
  }
  EXPECT_EQ(lookupEnvironment({}, "USER"), std::nullopt);
}

TEST(ReadWord, TakesTheFirstWordAfterWhiteSpace) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {" \t\n\v\f\r", std::nullopt},
      {"Bob", "Bob"},
      {"  BOB SMITH", "BOB"},
      {" \t\n\v\f\rword\tnext", "word"},
      {"word\r", "word"},
      // Bytes 0x80..0xFF are never white space: 0xA0 and 0x85 are not blanks here, and a
      // Shift_JIS name comes through whole.
      {"\xA0name\x85", "\xA0name\x85"},
      {"\x88\xa0\x81\x40\x82\xa0 x", "\x88\xa0\x81\x40\x82\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(readWord(c.text), c.want);
  }
}

TEST(ReadDecimal, ReadsSignAndDigitsUpToTheFirstOtherByte) {
  struct Case {
    std::string_view text;
    bool digits;
    std::int64_t value;
  };
  // The digits flag tells a number that is 0 from no number at all. "0x10" gives 0 because reading
  // stops at the x, and "010" is ten, not octal; a sign must be followed directly by a digit.
  const Case cases[] = {
      {"", false, 0},         {"8", true, 8},           {" \t+8", true, 8},
      {"-8", true, -8},       {"008", true, 8},         {"010", true, 10},
      {"0x10", true, 0},      {"12,4", true, 12},       {"a", false, 0},
      {"-", false, 0},        {"+-3", false, 0},        {"- 5", false, 0},
      {",4", false, 0},       {"  42abc", true, 42},    {"-0", true, 0},
      {"32767", true, 32767}, {"-32768", true, -32768}, {"2147483648", true, 2147483648LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const DecimalRead read = readDecimal(c.text);
    EXPECT_EQ(read.digits, c.digits);
    EXPECT_EQ(read.value, c.value);
  }
}

// The range is symmetric: the low end is -kMax, one above the smallest int64_t. Digits past the
// limit still belong to the number, which ends at the comma.
TEST(ReadDecimal, SaturatesNumbersBeyondTheRangeKeepingTheirSign) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string_view text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"9223372036854775806", kMax - 1}, {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},     {"99999999999999999999999999999,4", kMax},
      {"-9223372036854775807", -kMax},   {"-99999999999999999999999999999", -kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const DecimalRead read = readDecimal(c.text);
    EXPECT_TRUE(read.digits);
    EXPECT_EQ(read.value, c.value);
  }
}

}  // namespace
}  // namespace veldrin
