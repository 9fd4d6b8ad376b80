// veldrin-preview --info and --json end to end: one block or one JSON line per file in the
// order given, damaged files with what could be read and their failure, and the run's status.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/hand_made_mag.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

using test::kPreview;

using Bytes = std::vector<unsigned char>;

// Ends the standard error of a run refused for its arguments, after the line that gives the
// reason.
const std::string kTryHelp = "veldrin-preview: try 'veldrin-preview --help' for the options\n";

// An 8 x 2 picture of 16 colours at (16, 3), named and commented in Shift_JIS.
test::HandMadeMag sixteen() {
  // These values reappear in kSixteenBlock and in the JSON test, so a change here has to be
  // carried over to both.
  test::HandMadeMag mag;
  mag.screenMode = 0x00;
  mag.machineCode = "PC98";
  mag.userName = "\x8E\x52\x93\x63";  // 山田
  mag.comment = "ok";
  mag.xStart = 16;
  mag.yStart = 3;
  mag.width = 8;
  mag.height = 2;
  // Sixteen indices at two to a byte make the 8 bytes of pixel data that the block reports.
  mag.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
  mag.palette = test::distinctRgbPalette();
  return mag;
}

// The offsets hang together: the palette takes 16 * 3 = 48 bytes from 32 to 80, flag A has its
// single byte at 80, and one more byte follows it, so that the next section starts at 82. The 8
// bytes of pixel data then end at 90, and 35 + 90 = 125 is the size of the file.
const char* const kSixteenBlock =
    "good.mag\n"
    "  file:          125 bytes, header at 35\n"
    "  picture:       8 x 2 pixels, 16 colours\n"
    "  screen mode:   0x00 (16 colours)\n"
    "  machine:       code 'PC98', type 0x00, flags 0x00\n"
    "  origin:        16, 3\n"
    "  user name:     山田\n"
    "  comment:       ok\n"
    "  palette:       48 bytes at header offset 32\n"
    "  flag A:        1 byte at header offset 80\n"
    "  flag B:        0 bytes at header offset 82\n"
    "  pixel data:    8 bytes at header offset 82\n"
    "  after the end: nothing: the last section ends the file\n";

// Gives each test a new folder with a whole file, one cut short and one that is no MAG file. The
// tests also name missing.mag, which is not created here, to reach the failure to open.
class PreviewInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test starts a program that was
    // not built.
    if (kPreview.empty()) GTEST_SKIP() << "built without veldrin-preview";
    folder.write("good.mag", text(test::handMadeMagFile(sixteen())));
    Bytes cut = test::handMadeMagFile(sixteen());
    // Three bytes less leave 122 in all and 122 - 35 = 87 from the header on, while the pixel data
    // reach to 82 + 8 = 90. The header and the earlier sections stay whole, which is why the block
    // can still show them.
    cut.resize(cut.size() - 3);
    folder.write("cut.mag", text(cut));
    folder.write("none.mag", "a text file");
  }
  static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
  ProgramOutcome run(const std::vector<std::string>& arguments) const {
    // The folder is the working directory, so the program is given, and prints, bare names such as
    // good.mag.
    return runExecutable(kPreview, arguments, {}, folder.path());
  }
  ScratchDirectory folder;
};

TEST_F(PreviewInfo, PrintsABlockPerFileAndFailsForEachDamagedOne) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string errors;
  };
  // The same lines as for the whole file up to the pixel data, except for the file size; the
  // damage line then takes the place of the one about what follows the end.
  const std::string cutBlock =
      "cut.mag\n"
      "  file:          122 bytes, header at 35\n"
      "  picture:       8 x 2 pixels, 16 colours\n"
      "  screen mode:   0x00 (16 colours)\n"
      "  machine:       code 'PC98', type 0x00, flags 0x00\n"
      "  origin:        16, 3\n"
      "  user name:     山田\n"
      "  comment:       ok\n"
      "  palette:       48 bytes at header offset 32\n"
      "  flag A:        1 byte at header offset 80\n"
      "  flag B:        0 bytes at header offset 82\n"
      "  pixel data:    8 bytes at header offset 82\n"
      "  damage:        the pixel data lie outside the file: 8 bytes from header offset 82, and "
      "the file holds 87 bytes from the header on\n";
  const std::string cutFailure =
      "veldrin-preview: 'cut.mag' is damaged or not a MAG file: the pixel data lie outside the "
      "file: 8 bytes from header offset 82, and the file holds 87 bytes from the header on\n";
  // The status is that of the first failure, not the highest or the last: cut.mag before
  // missing.mag gives 4, missing.mag before cut.mag gives 3. A file that cannot be opened has no
  // block but is still counted, so cut, missing and none make 3 of 5. No count is printed when a
  // single file was named.
  const Case cases[] = {
      {"one whole file", {"--info", "good.mag"}, 0, kSixteenBlock, ""},
      {"one damaged file: its block, its failure, no count",
       {"--info", "cut.mag"},
       4,
       cutBlock,
       cutFailure},
      {"several, in the order given",
       {"--info", "cut.mag", "good.mag", "missing.mag", "none.mag", "good.mag"},
       4,
       cutBlock + kSixteenBlock +
           "none.mag\n"
           "  file:          11 bytes\n"
           "  damage:        no MAG signature\n" +
           kSixteenBlock,
       cutFailure + "veldrin-preview: cannot open 'missing.mag': No such file or directory\n"
                    "veldrin-preview: 'none.mag' is damaged or not a MAG file: no MAG signature\n"
                    "veldrin-preview: 3 of 5 pictures failed\n"},
      {"the status of the first failure",
       {"--info", "missing.mag", "cut.mag"},
       3,
       cutBlock,
       "veldrin-preview: cannot open 'missing.mag': No such file or directory\n" + cutFailure +
           "veldrin-preview: 2 of 2 pictures failed\n"},
      {"-q keeps the blocks", {"-q", "--info", "good.mag"}, 0, kSixteenBlock, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = folder.entries();
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.errors, c.errors);
    EXPECT_EQ(folder.entries(), before) << "--info writes no file";
  }
  // Standard input, by its name "-".
  const ProgramOutcome piped =
      runExecutable("/bin/sh", {"-c", "\"$0\" --info - < good.mag", kPreview}, {}, folder.path());
  EXPECT_EQ(piped.status, 0);
  // The name line alone differs from a run on good.mag, so the expected text is that block with
  // its leading name cut off and a dash put in front.
  EXPECT_EQ(piped.output, "-" + std::string(kSixteenBlock).substr(std::string("good.mag").size()));
}

TEST_F(PreviewInfo, JsonLinesReadBackWithAJsonParser) {
  const ProgramOutcome outcome = run({"--json", "good.mag", "cut.mag", "missing.mag", "none.mag"});
  EXPECT_EQ(outcome.status, 4);
  std::istringstream lines(outcome.output);
  std::vector<nlohmann::json> objects;
  // Each line is parsed by itself, so an object spread over two lines would throw here.
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 3u) << outcome.output;  // the missing file has none
  const nlohmann::json& good = objects[0];
  EXPECT_EQ(good["file"], "good.mag");
  EXPECT_EQ(good["width"], 8);
  EXPECT_EQ(good["height"], 2);
  EXPECT_EQ(good["colours"], 16);
  EXPECT_EQ(good["screenModeWords"], std::vector<std::string>{"16 colours"});
  EXPECT_EQ(good["machineCode"], "PC98");
  EXPECT_EQ(good["origin"]["x"], 16);
  EXPECT_EQ(good["userName"], "山田");
  EXPECT_EQ(good["comment"], "ok");
  EXPECT_EQ(good["sections"]["pixelData"]["size"], 8);
  EXPECT_EQ(good["bytesPastLastSection"], 0);
  EXPECT_TRUE(good["damage"].is_null());
  EXPECT_EQ(objects[1]["file"], "cut.mag");
  EXPECT_EQ(objects[1]["fileSize"], 122);
  EXPECT_EQ(objects[1]["userName"], "山田");
  // The last section reaches past the end of this file, so there is no number of bytes after it to
  // report; the whole file reports 0.
  EXPECT_FALSE(objects[1].contains("bytesPastLastSection"));
  EXPECT_EQ(objects[1]["damage"],
            "the pixel data lie outside the file: 8 bytes from header offset 82, and the file "
            "holds 87 bytes from the header on");
  EXPECT_EQ(objects[2]["file"], "none.mag");
  EXPECT_EQ(objects[2]["signature"], false);
  EXPECT_EQ(objects[2]["damage"], "no MAG signature");
  // The closing line is 40 characters long with its newline, so this compares that line and leaves
  // the failures before it alone.
  EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - 40),
            "veldrin-preview: 3 of 4 pictures failed\n");
  // --info with --json is --json.
  EXPECT_EQ(run({"--info", "--json", "good.mag"}).output, run({"--json", "good.mag"}).output);
}

TEST_F(PreviewInfo, RefusesWhatDoesNotGoWithIt) {
  struct Case {
    std::vector<std::string> arguments;
    std::string errors;
  };
  // The messages name the two options in the order they were typed, so --tiff --json expects
  // --tiff first.
  const Case cases[] = {
      {{"--info", "-d", "out", "good.mag"}, "--info and -d do not go together\n"},
      {{"--json", "--rgb", "good.mag"}, "--json and --rgb do not go together\n"},
      {{"--info", "--aspect", "5:6", "good.mag"}, "--info and --aspect do not go together\n"},
      {{"--tiff", "--json", "good.mag"}, "--tiff and --json do not go together\n"},
      {{"--info", "-", "good.mag", "-"},
       "standard input ('-') is named more than once; it can be read once\n"},
      {{"--info"}, "no MAG file given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "veldrin-preview: " + c.errors + kTryHelp);
  }
}

}  // namespace
}  // namespace veldrin
