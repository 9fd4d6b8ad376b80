// The English line a user at a terminal gets on standard error after the program's message:
// the file, what was found and the way out. Standard output stays as it is, and a standard
// error that is no terminal gets nothing.

#include "driver/explanation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/end_to_end.h"
#include "support/tiff_builder.h"

namespace veldrin {
namespace {

using namespace end_to_end;

// Reads a whole fixture in binary mode, so its bytes reach the run unchanged. A fixture that can't
// be opened is not reported here: the result is then an empty string, and the case using it fails
// later on the explanation it compares.
std::string sample(const std::string& name) {
  std::ifstream file(std::string(VELDRIN_SOURCE_DIR) + "/tests/fixtures/samples/tiff/" + name,
                     std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// A 16-colour picture as some tools write it: 4 bits per sample, a colour map of 48 values.
std::string fourBitTiff() {
  test::TiffBuilder builder;
  builder.entry(256, test::kTiffShort, 1, 8)
      .entry(257, test::kTiffShort, 1, 2)
      .entry(258, test::kTiffShort, 1, 4)
      .entry(273, test::kTiffLong, 1, 8);
  // The 48 values of 2 bytes each fill the 96-byte block: 16 colours times red, green and blue.
  // The size of 2048 matters because a run refuses a TIFF file shorter than 1024 bytes as ended
  // early, which would hide the complaint about the colour map.
  builder.entry(320, test::kTiffShort, 48, builder.block(std::vector<unsigned char>(96, 0)))
      .minimumSize(2048);
  const std::vector<unsigned char> bytes = builder.build();
  return std::string(bytes.begin(), bytes.end());
}

// Runs each failing case twice with the same arguments and environment, once with standard error
// redirected and once with it on a terminal. The redirected run is the yardstick for status and
// standard output, so the explanation may add to standard error but change nothing else.
TEST(Explanation, ATerminalGetsOneEnglishLineAfterTheMessage) {
  struct Case {
    const char* situation;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> arguments;
    std::string line;
    // Cases that leave this out get null from the default, and no link is made.
    const char* link = nullptr;  // pic.mag made a link to this
  };
  const std::string uncompressedWayOut =
      "; make an uncompressed copy with `veldrin-import --tiff lzw.tif lzw-8bit.tif` or convert it "
      "directly with `veldrin-import lzw.tif`";
  // The name that opens a line is shown bare, while a name inside a suggested command is quoted
  // for the shell: my photo.png starts its line as it is and becomes 'my photo.png' in the
  // command. The BigTIFF bytes need their explicit length of 8, since a string built from the
  // literal alone would stop at the first zero byte.
  const Case cases[] = {
      {"an unknown option",
       {},
       {"--help"},
       "unknown option '--help'; `veldrin '-?'` shows the usage"},
      {"a third name",
       {},
       {"a", "b", "c"},
       "a third file name 'c' (veldrin takes a TIFF file and a MAG file); `veldrin '-?'` shows the "
       "usage"},
      {"no name", {}, {"-i"}, "no TIFF file named; `veldrin '-?'` shows the usage"},
      {"a missing file", {}, {"pic"}, "pic.tif: cannot open: No such file or directory"},
      {"LZW compression",
       {{"lzw.tif", sample("im_p_photo_320x200_lzw.tif")}},
       {"lzw.tif"},
       "lzw.tif: compression 5 (LZW) is not supported" + uncompressedWayOut},
      {"an RGB picture",
       {{"rgb.tif", sample("pil_rgb_photo_320x200.tif")}},
       {"rgb.tif"},
       "rgb.tif: 3 samples per pixel (RGB); make a copy veldrin reads with `veldrin-import --tiff "
       "rgb.tif rgb-8bit.tif` or convert it directly with `veldrin-import rgb.tif`"},
      {"a 4-bit picture",
       {{"four.tif", fourBitTiff()}},
       {"four.tif"},
       "four.tif: a colour map of 48 values, 16 colours of 4 bits per sample (8 needed); make a "
       "copy veldrin reads with `veldrin-import --tiff four.tif four-8bit.tif` or convert it "
       "directly with `veldrin-import four.tif`"},
      {"a PNG file",
       {{"my photo.png", "\x89PNG\r\n\x1A\n" + std::string(100, 'p')}},
       {"my photo.png"},
       "my photo.png: not a TIFF file (PNG signature); convert it with `veldrin-import 'my "
       "photo.png'`"},
      {"a TIFF file at the MAG name",
       {{"a.tif", buildTinyTiff()}, {"b.tif", buildTinyTiff()}},
       {"a.tif", "b.tif"},
       "b.tif: is a TIFF picture, not a MAG file; name the MAG file to write, for instance a.tif "
       "out.mag"},
      {"a PNG at the MAG name",
       {{"a.tif", buildTinyTiff()}, {"b.png", "\x89PNG\r\n\x1A\n" + std::string(100, 'p')}},
       {"a.tif", "b.png"},
       "b.png: is a PNG picture, not a MAG file; name the MAG file to write, for instance a.tif "
       "out.mag"},
      {"a BigTIFF at the MAG name",
       {{"a.tif", buildTinyTiff()}, {"b.tif", std::string("II+\0\x08\0\0\0", 8)}},
       {"a.tif", "b.tif"},
       "b.tif: is a BigTIFF picture, not a MAG file; name the MAG file to write, for instance "
       "a.tif out.mag"},
      {"a full medium",
       {{"pic.tif", buildTinyTiff()}},
       {"pic"},
       "pic.mag: cannot write: No space left on device",
       "/dev/full"},
      {"a missing folder as the MAG name",
       {{"pic.tif", buildTinyTiff()}},
       {"pic", "no/"},
       "no/pic.mag: cannot create: No such file or directory"},
      {"a MAG file that cannot be created",
       {{"pic.tif", buildTinyTiff()}},
       {"pic", "no/such/out"},
       "no/such/out.mag: cannot create: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    for (const auto& [name, bytes] : c.files) directory.write(name, bytes);
    if (c.link != nullptr) {
      // Opening a link to /dev/full succeeds and the writes fail, which gives the "No space left
      // on device" text without filling a real disk.
      ASSERT_EQ(::symlink(c.link, directory.pathOf("pic.mag").c_str()), 0);
    }
    const ProgramOutcome redirected = runVeldrin(directory, c.arguments, kTestEnvironment);
    const ProgramOutcome atTerminal =
        runVeldrin(directory, c.arguments, kTestEnvironment, OutputChannel::kErrorTerminal);
    EXPECT_NE(redirected.status, 0);
    EXPECT_EQ(atTerminal.status, redirected.status);
    EXPECT_EQ(atTerminal.output, redirected.output) << "standard output stays as it is";
    EXPECT_EQ(redirected.errors, "") << "a redirected standard error gets nothing";
    // The whole stream is compared, so a second line or a missing prefix fails too.
    EXPECT_EQ(atTerminal.errors, "veldrin: " + c.line + "\n");
  }
}

// The empty argument list prints the usage text and ends with status 1, yet must get no
// explanation: a status other than zero is not enough to bring the line out.
TEST(Explanation, ACompleteRunAndTheUsageTextAddNothing) {
  const ScratchDirectory directory;
  directory.write("pic.tif", buildTinyTiff());
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"pic"}, {"-?"}, {}}) {
    const ProgramOutcome outcome =
        runVeldrin(directory, arguments, kTestEnvironment, OutputChannel::kErrorTerminal);
    EXPECT_EQ(outcome.errors, "");
  }
}

// Quoting is by single quotes, and a quote inside the name closes them, adds an escaped quote and
// opens them again: it's.tif becomes 'it'\''s.tif'. A dash forces quotes at the start of a name
// but not inside it, and an empty name needs '' or the shell would drop the word.
TEST(Explanation, NamesAreQuotedOnlyWhereTheShellNeedsIt) {
  struct Case {
    const char* name;
    const char* word;
  };
  const Case cases[] = {
      {"pic.tif", "pic.tif"},
      {"dir/a-b_c+1,2@x%y=z.tif", "dir/a-b_c+1,2@x%y=z.tif"},
      {"my photo.tif", "'my photo.tif'"},
      {"it's.tif", "'it'\\''s.tif'"},
      {"-dash.tif", "'-dash.tif'"},
      {"$HOME.tif", "'$HOME.tif'"},
      {"", "''"},
  };
  for (const Case& c : cases) EXPECT_EQ(shellWord(c.name), c.word) << c.name;
}

// The extension is what follows the last dot of the last path component, and it gives way to
// -8bit.tif whatever its case. A dot in a folder name (old.dir/photo) or at the start of the file
// name (.hidden) starts no extension, so there the suffix is simply added.
TEST(Explanation, TheCopyOfATiffFileIsNamedBesideIt) {
  struct Case {
    const char* tiff;
    const char* copy;
  };
  const Case cases[] = {
      {"photo.tif", "photo-8bit.tif"},
      {"scans/photo.TIFF", "scans/photo-8bit.tif"},
      {"old.dir/photo", "old.dir/photo-8bit.tif"},
      {".hidden", ".hidden-8bit.tif"},
  };
  for (const Case& c : cases) EXPECT_EQ(copyName(c.tiff), c.copy) << c.tiff;
}

}  // namespace
}  // namespace veldrin
