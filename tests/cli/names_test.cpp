/*
 * Tables of names go in, and the strings that come back are compared whole: output names built
 * from input names, and the wording used for names and counts in messages. The cases create no
 * files.
 */
#include "cli/names.h"

#include <gtest/gtest.h>

namespace veldrin::cli {
namespace {

TEST(Names, DefaultOutputReplacesTheExtensionOfTheLastPart) {
  struct Case {
    const char* input;
    const char* extension;
    const char* output;
  };
  // A dot starts an extension only after the first character of the last part: 'old.pics/cat'
  // gains '.mag' at its end, and 'dir/.mag' becomes 'dir/.mag.png'.
  const Case cases[] = {
      {"pic.mag", ".png", "pic.png"},
      {"pic", ".png", "pic.png"},
      {"pic.", ".png", "pic.png"},
      {"a.b.png", ".mag", "a.b.mag"},
      {"old.pics/cat", ".mag", "old.pics/cat.mag"},
      {"../pic", ".tif", "../pic.tif"},
      {"dir/pic.MAG", ".png", "dir/pic.png"},
      {".hidden", ".png", ".hidden.png"},
      {"dir/.mag", ".png", "dir/.mag.png"},
      {"pic.png", ".png", "pic.png"},
      {"-", ".mag", "-"},  // standard input to standard output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(defaultOutputName(c.input, c.extension), c.output);
  }
}

TEST(Names, OutputInAFolderTakesTheLastPart) {
  struct Case {
    const char* folder;
    const char* input;
    const char* output;
  };
  // The input's folders are dropped, and a slash is added only where the folder lacks one, so
  // 'out' and 'out/' give the same name.
  const Case cases[] = {
      {"out", "pic.png", "out/pic.mag"},    {"out/", "photos/2024/pic.jpeg", "out/pic.mag"},
      {".", "../pic", "./pic.mag"},         {"/tmp/x", "a.b.c", "/tmp/x/a.b.mag"},
      {"out", "photos/", "out/photos.mag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(outputInFolder(c.folder, c.input, ".mag"), c.output);
  }
}

TEST(Names, MessagesQuoteNamesAndNameTheStandardStreams) {
  EXPECT_EQ(quote("holiday.png"), "'holiday.png'");
  EXPECT_EQ(inputName("a b.png"), "'a b.png'");
  EXPECT_EQ(inputName("-"), "standard input");
  EXPECT_EQ(outputName("-"), "standard output");
  // Only the bare '-' means a stream.
  EXPECT_EQ(outputName("./-"), "'./-'");
  EXPECT_EQ(counted(1, "pixel"), "1 pixel");
  EXPECT_EQ(counted(0, "picture"), "0 pictures");
  EXPECT_EQ(counted(37, "pixel"), "37 pixels");
}

}  // namespace
}  // namespace veldrin::cli
