// veldrin-import end to end for the machine's screen: pictures shaped for pixels that are not
// square, in every way the loader reaches the pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/import_pictures.h"

namespace veldrin::test {
namespace {

using Channels = std::vector<std::uint8_t>;

// Soft stripes: cheap to write, and a few colours more once shrunk.
Picture stripes(int width, int height) {
  // The casts wrap at 256, so red climbs in steps of 3 from column 0 to 85 (255) and starts again
  // at 2 in column 86; green does the same down the rows in steps of 5.
  return makePicture(width, height, 3, [](int x, int y) {
    return Channels{static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), 90};
  });
}

// GoogleTest makes a new fixture for each test, so files left by one test are not in the folder of
// the next. The tests write and read files through path(), but name them bare, as pic.png, in the
// program's arguments.
class ScreenProgram : public ::testing::Test {
 protected:
  ScratchDirectory folder;
  std::string path(const std::string& name) const { return folder.pathOf(name); }
  ProgramOutcome run(const std::vector<std::string>& arguments) const {
    return runImportProgram(arguments, folder.path());
  }
};

// The shape scales one side down and leaves the other: at 5:6 the 480 rows become 480 x 5/6 = 400,
// while at 6:5 it is the 320 columns that become 320 x 5/6 = 267. The box and the MAG limits then
// shrink both sides together.
TEST_F(ScreenProgram, AspectShapesThePictureForThePixelsWithinTheBoxAndTheLimits) {
  struct Case {
    const char* what;
    const char* file;
    int width, height;
    std::vector<std::string> options;
    int wantWidth, wantHeight;
    std::string note;
    // Only the case turned upright sets this. Orientation 6 makes 40 x 20 into 20 x 40, and the 40
    // rows become 33 at 5:6; shaping before turning would shrink the wrong side.
    std::optional<int> orientation = std::nullopt;
  };
  // The 4200 x 100 case also pins the rounding. Its height at 5:6 is 83.33, and 83.33 x 2048 /
  // 4200 = 40.6 gives the 41 wanted; starting from the rounded 83 would give 40.5, just under the
  // half, and so 40.
  const Case cases[] = {
      {"4:3 at 5:6 fills 640x400",
       "pic.png",
       640,
       480,
       {"--aspect", "5:6", "--fit", "640x400"},
       640,
       400,
       ""},
      {"through the JPEG decoder's shrink",
       "pic.jpg",
       2000,
       1500,
       {"--fit", "640x400", "--aspect", "5:6"},
       640,
       400,
       ""},
      {"the shape alone, without a box", "pic.png", 640, 480, {"--aspect=5:6"}, 640, 400, ""},
      {"never enlarged",
       "pic.png",
       320,
       200,
       {"--aspect", "5:6", "--fit", "640x400"},
       320,
       167,
       ""},
      {"wide pixels shrink the columns", "pic.png", 320, 240, {"--aspect", "6:5"}, 267, 240, ""},
      {"through ImageMagick's BMP reader", "pic.bmp", 64, 48, {"--aspect", "5:6"}, 64, 40, ""},
      {"turned upright first", "pic.jpg", 40, 20, {"--aspect", "5:6"}, 20, 33, "", 6},
      {"square pixels fit as before",
       "pic.png",
       400,
       300,
       {"--aspect", "2:2", "--fit", "100x100"},
       100,
       75,
       ""},
      {"the MAG file's limits",
       "pic.png",
       4200,
       100,
       {"--aspect", "5:6"},
       2048,
       41,
       "veldrin-import: note: 'pic.png' is 4200 x 83 pixels of the shape 5:6; shrunk to fit "
       "2048 x 65535, the largest a MAG file of it holds\n"},
      {"the limits within a larger box",
       "pic.png",
       4200,
       100,
       {"--aspect", "5:6", "--fit", "3000x3000"},
       2048,
       41,
       "veldrin-import: note: 'pic.png' is 3000 x 60 pixels after --fit; shrunk to fit 2048 x "
       "65535, the largest a MAG file of it holds\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveOptions save;
    save.orientation = c.orientation;
    // Saved anew for each case, since the cases share a few file names but differ in size and
    // orientation.
    savePicture(stripes(c.width, c.height), path(c.file), save);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {c.file, "out.mag"});
    const ProgramOutcome outcome = run(arguments);
    // Has to stop the test here: out.mag from an earlier case is still in the folder, and decoding
    // it after a failed run would compare the wrong picture.
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // The whole error text is compared, so a case with an empty note also proves that shaping and
    // --fit alone are silent.
    EXPECT_EQ(outcome.errors, c.note);
    const DecodedMag mag = decodeMagFile(path("out.mag"));
    EXPECT_EQ(mag.width, c.wantWidth);
    EXPECT_EQ(mag.height, c.wantHeight);
  }
}

// The 200-line screen shows each line twice: at most 200 lines of pixels twice as tall as
// --aspect's, and the screen mode's bit 0x01, which the 400-line screen leaves clear.
TEST_F(ScreenProgram, ScreenSetsTheLinesThePixelsAndTheModeBit) {
  savePicture(stripes(640, 480), path("pic.png"));
  struct Case {
    const char* what;
    std::vector<std::string> options;
    int wantWidth, wantHeight;
    std::uint8_t mode;
  };
  // With --screen 200 the shape 5:6 becomes 5:12, and 480 x 5/12 = 200 lines at the full 640
  // columns. Without --aspect the pixels are 1:2, which gives 640 x 240; bringing that down to 200
  // lines takes the width to 533. In the mode, 0x80 goes with 256 colours and 0x01 with the
  // 200-line screen, so both together are 0x81.
  const Case cases[] = {
      {"200 lines of 5:12",
       {"--aspect", "5:6", "--fit", "640x400", "--screen", "200"},
       640,
       200,
       0x81},
      {"at 16 colours", {"--screen=200", "--colours", "16", "--aspect", "5:6"}, 640, 200, 0x01},
      {"square pixels of 400 lines, doubled", {"--screen", "200"}, 533, 200, 0x81},
      {"fewer lines in the box",
       {"--screen", "200", "--fit", "640x150", "--aspect", "5:6"},
       480,
       150,
       0x81},
      {"400 lines of 5:6", {"--screen", "400", "--aspect", "5:6"}, 640, 400, 0x80},
      {"at most 400 lines", {"--screen", "400"}, 533, 400, 0x80},
      {"the later --screen wins", {"--screen", "200", "--screen", "400"}, 533, 400, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"pic.png", "out.mag"});
    const ProgramOutcome outcome = run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // Shrinking to the screen's lines gives no note, unlike shrinking to the limits of a MAG file.
    EXPECT_EQ(outcome.errors, "");
    const DecodedMag mag = decodeMagFile(path("out.mag"));
    EXPECT_EQ(mag.width, c.wantWidth);
    EXPECT_EQ(mag.height, c.wantHeight);
    EXPECT_EQ(mag.header.screenMode, c.mode);
  }
  // The TIFF file for veldrin takes the 400-line screen's shape, which veldrin's MAG keeps.
  const ProgramOutcome tiff = run({"--tiff", "--screen", "400", "--aspect", "5:6", "pic.png"});
  ASSERT_EQ(tiff.status, 0) << tiff.errors;
  // The opening bracket is part of the search so that a longer number ending in 640 cannot match;
  // what follows the size is left open.
  EXPECT_NE(tiff.output.find("(640 x 400 pixels, "), std::string::npos) << tiff.output;
}

// --machine stands for --colours, --fit and --aspect; each of them given as well wins, before
// or after it.
TEST_F(ScreenProgram, MachineGivesItsSettingsUnlessEachIsGiven) {
  savePicture(stripes(640, 480), path("pic.png"));
  struct Case {
    std::vector<std::string> options;
    int wantWidth, wantHeight;
    int colours;
    std::uint8_t mode;
  };
  // Every case starts from the same 640 x 480 picture, so the size shows which settings held: 640
  // x 400 is the machine's 5:6 in its box, and 533 x 400 is square pixels in that same box.
  // Options are tried on both sides of --machine because an order-dependent reading would pass
  // with one order alone. Of two --machine options the later one wins.
  const Case cases[] = {
      {{"--machine", "pc98"}, 640, 400, 16, 0x00},
      {{"--machine=pc98-256"}, 640, 400, 256, 0x80},
      {{"--machine", "pc98", "--screen", "200"}, 640, 200, 16, 0x01},
      {{"--machine", "pc98", "--colours", "256"}, 640, 400, 256, 0x80},
      {{"--colours", "256", "--machine", "pc98"}, 640, 400, 256, 0x80},
      {{"--fit", "320x200", "--machine", "pc98-256"}, 320, 200, 256, 0x80},
      {{"--machine", "pc98", "--aspect", "1:1"}, 533, 400, 16, 0x00},
      {{"--machine", "pc98", "--machine", "pc98-256"}, 640, 400, 256, 0x80},
  };
  for (const Case& c : cases) {
    // The cases have no name of their own, so the options joined together tell which one failed.
    std::string what;
    for (const std::string& option : c.options) what += option + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"pic.png", "out.mag"});
    const ProgramOutcome outcome = run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    const DecodedMag mag = decodeMagFile(path("out.mag"));
    EXPECT_EQ(mag.width, c.wantWidth);
    EXPECT_EQ(mag.height, c.wantHeight);
    // The colour count and the mode are checked apart, as the mode byte could be right while the
    // palette has the wrong size.
    EXPECT_EQ(mag.colours, c.colours);
    EXPECT_EQ(mag.header.screenMode, c.mode);
    if (c.colours == 16) {  // the machine's palette: 4 bits a channel, as level x 17
      for (int i = 0; i < 16; ++i) {
        // Levels 0 to 15 times 17 run from 0 to 255, so a channel such as 85 (level 5) passes and
        // 80 fails.
        for (const std::uint8_t channel : mag.palette[i]) EXPECT_EQ(channel % 17, 0) << i;
      }
    }
  }
}

TEST_F(ScreenProgram, RefusesScreenSettingsItCannotTake) {
  // A picture the program can read, so that a refusal can only come from the arguments.
  savePicture(stripes(8, 2), path("pic.png"));
  struct Case {
    std::vector<std::string> arguments;
    const char* text;
  };
  // The shapes cover a missing half, a zero, a third part and a number one above 65535. PC98 shows
  // that machine names are matched by case. Where --machine stands beside --tiff and --screen 200,
  // the message is still the one about the screen.
  const Case cases[] = {
      {{"--aspect", "5", "pic.png"},
       "--aspect takes WIDTH:HEIGHT, the shape of a pixel on the screen, such as 5:6, not '5'"},
      {{"--aspect", "0:6", "pic.png"},
       "--aspect takes WIDTH:HEIGHT, the shape of a pixel on the screen, such as 5:6, not '0:6'"},
      {{"--aspect", "5:6:7", "pic.png"},
       "--aspect takes WIDTH:HEIGHT, the shape of a pixel on the screen, such as 5:6, not "
       "'5:6:7'"},
      {{"--aspect", "5:65536", "pic.png"},
       "--aspect takes WIDTH:HEIGHT, the shape of a pixel on the screen, such as 5:6, not "
       "'5:65536'"},
      {{"--screen", "300", "pic.png"}, "--screen takes 400 or 200 lines, not '300'"},
      {{"--machine", "x68000", "pic.png"}, "--machine takes pc98 or pc98-256, not 'x68000'"},
      {{"--machine", "PC98", "pic.png"}, "--machine takes pc98 or pc98-256, not 'PC98'"},
      {{"--tiff", "--machine", "pc98", "--screen", "200", "pic.png"},
       "--screen 200 does not go with --tiff: the TIFF file has no place for the 200-line "
       "mode; veldrin makes every MAG file for the 400-line screen"},
      {{"--tiff", "--screen", "200", "pic.png"},
       "--screen 200 does not go with --tiff: the TIFF file has no place for the 200-line "
       "mode; veldrin makes every MAG file for the 400-line screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ProgramOutcome outcome = run(c.arguments);
    // Wrong arguments end with status 2, with nothing on the standard output.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, wrongArgumentErrors("veldrin-import", c.text));
    // The picture must still be alone in the folder: the arguments are refused before any output
    // file is made, and none is left behind.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pic.png"});
  }
}

}  // namespace
}  // namespace veldrin::test
