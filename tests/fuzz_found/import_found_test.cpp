// Faults fuzz_import found, each run again end to end on its saved input from
// tests/fixtures/crashers/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/import_pictures.h"

namespace veldrin::test {
namespace {

TEST(ImportFuzzFound, AWebpWhoseTilesFailIsDamagedAndSaysSoOnItsOwnLine) {
  const ScratchDirectory folder;
  std::filesystem::copy_file(
      std::string(VELDRIN_SOURCE_DIR) + "/tests/fixtures/crashers/import_webp_tile_error.webp",
      folder.pathOf("tiles.webp"));
  // Which tile fails first, and so libvips's words, varies with its threads; so does whether
  // --accept-damaged gets any pixels at all. Never is it whole without a word.
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    const ProgramOutcome strict = runImportProgram({"tiles.webp", "out.mag"}, folder.path());
    EXPECT_EQ(strict.status, 4);
    EXPECT_EQ(strict.errors.rfind("veldrin-import: 'tiles.webp' is damaged: ", 0), 0u)
        << strict.errors;
    EXPECT_NE(strict.errors.find(" (--accept-damaged keeps what can be read)\n"),
              std::string::npos);
    EXPECT_FALSE(folder.exists("out.mag"));

    const ProgramOutcome taken =
        runImportProgram({"--accept-damaged", "tiles.webp", "out.mag"}, folder.path());
    const std::string start = taken.status == 0 ? "veldrin-import: note: 'tiles.webp' is damaged ("
                                                : "veldrin-import: 'tiles.webp' is damaged: ";
    EXPECT_EQ(taken.errors.rfind(start, 0), 0u) << taken.errors;
    if (taken.status == 0) {
      EXPECT_NE(taken.errors.find("\nveldrin-import: tiles.webp: warning: "), std::string::npos);
      std::filesystem::remove(folder.pathOf("out.mag"));
    } else {
      EXPECT_EQ(taken.status, 4);
    }
    for (const std::string& errors : {strict.errors, taken.errors}) {
      EXPECT_EQ(errors.find("VIPS-WARNING"), std::string::npos) << "nothing raw";
    }
  }
}

// libvips aborted on the JPEG decoder's shrink of a picture of one column: the saved input
// (damaged too) and clean pictures of a line and a column, each shrunk a lot.
TEST(ImportFuzzFound, AJpegOfOneColumnOrLineIsShrunkWithoutAnAbort) {
  const ScratchDirectory folder;
  std::filesystem::copy_file(
      std::string(VELDRIN_SOURCE_DIR) + "/tests/fixtures/crashers/import_jpeg_one_column.jpg",
      folder.pathOf("found.jpg"));
  const auto grey = [](int, int y) {
    return std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(y % 256));
  };
  savePicture(makePicture(1, 2000, 3, grey), folder.pathOf("column.jpg"));
  savePicture(makePicture(3000, 2, 3, grey), folder.pathOf("line.jpg"));
  struct Case {
    std::vector<std::string> arguments;
    std::string size;
  };
  const Case cases[] = {
      {{"--accept-damaged", "--fit", "160x100", "found.jpg"}, "160 x 1"},
      {{"--fit", "160x100", "column.jpg"}, "1 x 100"},
      {{"--fit", "160x100", "line.jpg"}, "160 x 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("out.mag");
    const ProgramOutcome outcome = runImportProgram(arguments, folder.path());
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_NE(outcome.output.find("(" + c.size + " pixels"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.errors.find("VIPS"), std::string::npos) << outcome.errors;
  }
}

}  // namespace
}  // namespace veldrin::test
