// The names a run of either tool may be given, before any job is listed.

#include "cli/jobs.h"

#include <gtest/gtest.h>

#include "core/messages.h"

namespace veldrin::cli {
namespace {

TEST(Jobs, NamesThatMakeNoRunAreRefusedInTheToolsWords) {
  const NameWords words{"no MAG file given", "its PNG file", "preview several MAG files"};
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> folder;
    const char* refusal;  // empty: the names make a run
  };
  const Case cases[] = {
      {{"a.mag"}, std::nullopt, ""},
      {{"a.mag", "b.png"}, std::nullopt, ""},
      {{"-", "-"}, std::nullopt, ""},
      {{"a.mag", "b.mag", "c.mag"}, "out", ""},
      {{}, std::nullopt, "no MAG file given"},
      {{}, "", "-d takes a folder, not ''"},  // the empty folder is told first
      {{"a.mag"}, "", "-d takes a folder, not ''"},
      {{"a.mag", "-"},
       "out",
       "standard input ('-') does not go with -d: its PNG file would have no name"},
      {{"a.mag", "b.png", "c d.mag"},
       std::nullopt,
       "too many file names: 'c d.mag'; to preview several MAG files into a folder, use -d DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names) + (c.folder ? " -d " + *c.folder : ""));
    try {
      checkNames(c.names, c.folder, words);
      EXPECT_STREQ(c.refusal, "");
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), ExitStatus::kParameter);
      EXPECT_EQ(failure.text(), c.refusal);
    }
  }
}

}  // namespace
}  // namespace veldrin::cli
