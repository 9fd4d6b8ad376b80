// The rules both programs share for the MAG file's texts and origin: the import has no
// console of veldrin's to show them, so they are checked here on their own.

#include "convert/mag_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veldrin {
namespace {

TEST(MagTexts, TheUserNameComesFromUserThenUserWithABlank) {
  struct Case {
    const char* situation;
    Environment environment;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"USER", {"USER=alice bob"}, "alice"},
      {"USER with a blank", {"USER =carol"}, "carol"},
      {"USER first, whatever the order", {"USER =carol", "USER=alice"}, "alice"},
      {"an empty USER ends the search", {"USER=", "USER =carol"}, ""},
      {"neither", {"USERNAME=x", "user=y"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    EXPECT_EQ(userNameFromEnvironment(c.environment), c.name);
  }
  EXPECT_EQ(defaultUserName(), ">\x93\xe4<");
}

TEST(MagTexts, TheFieldNeverSplitsADoubleByteCharacter) {
  struct Case {
    std::string name;
    std::size_t kept;
  };
  const std::string kanji = "\x93\xe4";  // one double-byte character
  const Case cases[] = {
      {"short", 5},
      {std::string(18, 'a'), 18},
      {std::string(20, 'a'), 18},
      {std::string(17, 'a') + kanji, 17},  // its lead byte would be the 18th
      {std::string(16, 'a') + kanji + "b", 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FittedUserName fitted = fitUserName(c.name);
    EXPECT_EQ(fitted.kept, c.kept);
    const std::string field(fitted.field.begin(), fitted.field.end());
    EXPECT_EQ(field, c.name.substr(0, c.kept) + std::string(18 - c.kept, ' '));
  }
}

TEST(MagTexts, TheXOriginMovesTowardZeroToAWholeFlagByte) {
  struct Case {
    int x;
    ColourDepth depth;
    int settled;
  };
  const Case cases[] = {
      {7, ColourDepth::k256, 4},         {8, ColourDepth::k256, 8},
      {-7, ColourDepth::k256, -4},       {7, ColourDepth::k16, 0},
      {15, ColourDepth::k16, 8},         {-15, ColourDepth::k16, -8},
      {32767, ColourDepth::k256, 32764}, {-32768, ColourDepth::k16, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << (c.depth == ColourDepth::k16 ? " at 16" : " at 256"));
    EXPECT_EQ(settledOriginX(c.x, c.depth), c.settled);
  }
}

}  // namespace
}  // namespace veldrin
