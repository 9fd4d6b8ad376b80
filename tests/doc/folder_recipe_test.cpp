// The README's line for converting a folder with veldrin, run as it is written there: every
// picture is converted, and a failure names its file and makes the whole line fail.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/end_to_end.h"
#include "support/readme.h"

namespace veldrin::test {
namespace {

TEST(FolderRecipe, ConvertsEveryPictureAndEndsWith123WhenOneFails) {
  const std::vector<std::string> lines = readmeBlock("Converting a folder");
  ASSERT_FALSE(lines.empty()) << "the README has no folder recipe";
  std::string recipe;
  for (const std::string& line : lines) recipe += line + "\n";

  const ScratchDirectory folder;
  std::filesystem::create_directories(folder.pathOf("build"));
  std::filesystem::create_symlink(VELDRIN_BINARY, folder.pathOf("build/veldrin"));
  std::filesystem::create_directories(folder.pathOf("pictures/old"));
  const std::string tiff = end_to_end::buildTinyTiff(16, 4, end_to_end::noisePixels(16, 4, 3));
  folder.write("pictures/a.tif", tiff);
  folder.write("pictures/old/b.tif", tiff);
  folder.write("pictures/broken.tif", tiff.substr(0, 100));

  const ProgramOutcome outcome = runExecutable(
      "/bin/sh", {"-c", recipe}, {"PATH=/usr/bin:/bin", "USER=tester"}, folder.path());
  EXPECT_EQ(outcome.status, 123) << outcome.errors;
  EXPECT_EQ(outcome.errors, "pictures/broken.tif: status 4\n");
  EXPECT_TRUE(folder.exists("pictures/a.mag"));
  EXPECT_TRUE(folder.exists("pictures/old/b.mag"));
  EXPECT_FALSE(folder.exists("pictures/broken.mag"));

  std::filesystem::remove(folder.pathOf("pictures/broken.tif"));
  const ProgramOutcome clean = runExecutable("/bin/sh", {"-c", recipe},
                                             {"PATH=/usr/bin:/bin", "USER=tester"}, folder.path());
  EXPECT_EQ(clean.status, 0) << clean.errors;
}

}  // namespace
}  // namespace veldrin::test
