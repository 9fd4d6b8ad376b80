// The built veldrin-preview end to end: the files it refuses to write over, its own it
// replaces, many MAG files with -d, pipes both ways, devices read within bounds, and the
// shared status table.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/png_reading.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"
#include "support/refused_output.h"

namespace veldrin {
namespace {

using test::kPreview;

// A sanitizer reserves far more address space than any memory bound would allow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryBounds = false;
#else
constexpr bool kMemoryBounds = true;
#endif

// The length 16 is given because the literal holds zero bytes, at which a string made from the
// bare pointer would end. It covers 8 bytes of PNG signature, 4 of chunk length and 4 of IHDR. The
// file therefore starts like a PNG but has no Software text to mark it as a preview.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + "the holiday";
// The blank after the last escape ends it; the letter a directly behind would be read as another
// hex digit.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 a photograph";

// Hands on the sanitizer settings of the test run itself; variables that are not set are left out
// instead of being passed empty.
std::vector<std::string> environment() {
  std::vector<std::string> entries;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
  }
  return entries;
}

// Entry i is the grey (i, i, i), so a picture of index 200 must read back as bytes of 200 and can
// be checked without a palette lookup.
RgbPalette greys() {
  RgbPalette palette{};
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i);
    palette[i] = {level, level, level};
  }
  return palette;
}

std::string magFile(std::uint8_t colour) {
  const std::vector<unsigned char> bytes = test::oneColourMag(colour, greys());
  return std::string(bytes.begin(), bytes.end());
}

class PreviewOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPreview.empty()) GTEST_SKIP() << "built without veldrin-preview";
  }
  // Made anew for each test and used as the working directory by both run and shell, so that
  // messages show the bare names from the arguments.
  ScratchDirectory folder;
  ProgramOutcome run(const std::vector<std::string>& arguments) const {
    return runExecutable(kPreview, arguments, environment(), folder.path());
  }
  // A shell line with "$0" for the program, in the folder.
  ProgramOutcome shell(const std::string& line) const {
    // The shell takes the word after the line as $0, so the path of the program never has to be
    // spliced into the line and escaped there.
    return runExecutable("/bin/sh", {"-c", line, kPreview}, environment(), folder.path());
  }
};

TEST_F(PreviewOutputs, RefusesToWriteOverWhatIsNotAPreview) {
  folder.write("holiday.mag", magFile(200));
  folder.write("other.mag", magFile(100));
  const std::string hint =
      "veldrin-preview: hint: -d DIR writes the previews of several MAG files into the folder "
      "DIR\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* existing;
    std::string bytes;  // empty: there already
    std::string errors;
  };
  // The hint about -d is expected for photo.jpg and other.mag, but not for notes.txt or for the
  // default name. other.mag has no bytes here because the test wrote it above.
  const Case cases[] = {
      {"the default name over the source photograph",
       {"holiday.mag"},
       "holiday.png",
       kPng,
       "veldrin-preview: 'holiday.png' exists and is not a preview; name another output or use "
       "--force\n"},
      {"a JPEG named as the output",
       {"holiday.mag", "photo.jpg"},
       "photo.jpg",
       kJpeg,
       "veldrin-preview: 'photo.jpg' exists and is not a preview; name another output or use "
       "--force\n" +
           hint},
      {"a second MAG file",
       {"holiday.mag", "other.mag"},
       "other.mag",
       "",
       "veldrin-preview: 'other.mag' exists and is not a preview; name another output or use "
       "--force\n" +
           hint},
      {"a text file",
       {"holiday.mag", "notes.txt"},
       "notes.txt",
       "my notes",
       "veldrin-preview: 'notes.txt' exists and is not a preview; name another output or use "
       "--force\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectOutputRefused(
        folder, c.existing, c.bytes, [&] { return run(c.arguments); }, c.errors);
  }
}

TEST_F(PreviewOutputs, ReplacesItsOwnPreviewAndAnyFileWithForce) {
  folder.write("pic.mag", magFile(200));
  folder.write("photo.jpg", kJpeg);
  struct Case {
    std::vector<std::string> arguments;
    const char* png;
  };
  // The cases share one folder and must keep this order, since the second to fourth each meet the
  // pic.png left by the run before. photo.jpg is no preview, so it needs -f.
  const Case cases[] = {
      {{"pic.mag"}, "pic.png"},
      {{"pic.mag"}, "pic.png"},           // its own palette preview of the run before
      {{"--rgb", "pic.mag"}, "pic.png"},  // over the palette preview
      {{"pic.mag"}, "pic.png"},           // over the RGB preview
      {{"-f", "pic.mag", "photo.jpg"}, "photo.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.output, std::string("wrote '") + c.png + "' (8 x 2 pixels)\n");
    const std::string png = folder.read(c.png);
    const test::PngRead read = test::readPng(std::vector<unsigned char>(png.begin(), png.end()));
    ASSERT_TRUE(read.ok) << read.error;
    // The picture is 8 x 2 with three channels, so 48 bytes, and reads back as 200 throughout
    // whether it was stored with a palette or as RGB.
    EXPECT_EQ(read.rgb, std::vector<std::uint8_t>(8 * 2 * 3, 200));
  }
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"photo.jpg", "pic.mag", "pic.png"}));
}

TEST_F(PreviewOutputs, PreviewsManyMagFilesIntoAFolder) {
  folder.write("a.mag", magFile(10));
  // The broken file sits between two good ones to show that a failure does not stop the files
  // after it.
  folder.write("b.mag", "MAKI02  broken");
  std::filesystem::create_directory(folder.pathOf("old"));
  folder.write("old/c.mag", magFile(30));
  const ProgramOutcome outcome = run({"-d", "looks", "a.mag", "b.mag", "old/c.mag"});
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(outcome.output,
            "wrote 'looks/a.png' (8 x 2 pixels)\nwrote 'looks/c.png' (8 x 2 pixels)\n");
  const std::string start = "veldrin-preview: 'b.mag' is damaged or not a MAG file: ";
  EXPECT_EQ(outcome.errors.substr(0, start.size()), start) << outcome.errors;
  const std::string end = "\nveldrin-preview: 1 of 3 pictures failed\n";
  ASSERT_GT(outcome.errors.size(), end.size());
  EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - end.size()), end);
  EXPECT_TRUE(folder.exists("looks/a.png"));
  EXPECT_TRUE(folder.exists("looks/c.png"));
  EXPECT_FALSE(folder.exists("looks/b.png"));
  // Two MAG files of one name in different folders would meet in one PNG file.
  const ProgramOutcome met = run({"-d", "looks", "old/c.mag", "c.mag"});
  // No c.mag was written at the top of the folder, yet the status is 2 and not the 3 of a missing
  // file: the clash of names is reported first.
  EXPECT_EQ(met.status, 2);
  EXPECT_EQ(met.errors.rfind("veldrin-preview: 'old/c.mag' and 'c.mag' would both become "
                             "'looks/c.png'; convert them into two folders\n",
                             0),
            0u)
      << met.errors;
}

// A folder among the names of a run of many files stands for the MAG files in it, by name.
TEST_F(PreviewOutputs, TakesAFolderForTheMagFilesInIt) {
  std::filesystem::create_directories(folder.pathOf("disk/sub.mag"));  // a folder, not a file
  // Written before a.mag but listed after it, which shows the sorting by name; the extension in
  // capitals counts as well.
  folder.write("disk/b.MAG", magFile(20));
  folder.write("disk/a.mag", magFile(10));
  folder.write("disk/notes.txt", "not a picture");
  folder.write("disk/.mag", magFile(30));  // no name before the extension
  folder.write("loose.mag", magFile(40));
  // The target is resolved from inside disk, so ../loose.mag is the file beside that folder. A
  // link to a file counts like a file and gives looks/c.png.
  std::filesystem::create_symlink("../loose.mag", folder.pathOf("disk/c.mag"));
  std::filesystem::create_directory(folder.pathOf("empty"));
  const std::string looks =
      "wrote 'looks/a.png' (8 x 2 pixels)\nwrote 'looks/b.png' (8 x 2 pixels)\n"
      "wrote 'looks/c.png' (8 x 2 pixels)\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string output;  // the lines that name the files, in order
    std::string errors;
  };
  // disk yields a.mag, b.MAG and c.mag, which with loose.mag make the 4 pictures of the sheet. A
  // folder without MAG files passes silently beside other names but is an error when it leaves
  // nothing to read. The last case has no option for many files, so disk is opened as a file and
  // refused.
  const Case cases[] = {
      {"-d", {"-d", "looks", "disk/"}, 0, looks, ""},
      {"--info",
       {"--info", "loose.mag", "disk", "empty"},
       0,
       "loose.mag disk/a.mag disk/b.MAG disk/c.mag ",
       ""},
      {"--sheet",
       {"--sheet", "sheet.png", "disk", "loose.mag"},
       0,
       "wrote 'sheet.png' (4 pictures, 680 x 130 pixels)\n",
       ""},
      {"a folder of none",
       {"--info", "empty"},
       2,
       "",
       "veldrin-preview: no MAG file given: 'empty' holds no file named *.mag\n"
       "veldrin-preview: try 'veldrin-preview --help' for the options\n"},
      {"one file, no folder taken",
       {"disk"},
       3,
       "",
       "veldrin-preview: cannot open 'disk': it is a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.errors, c.errors);
    std::string output = outcome.output;
    // Cuts the long blocks down to their names: lines inside a block start with a blank, so a line
    // that does not is a file name. Each name gets a blank behind it, as in the expected text.
    if (c.arguments[0] == std::string("--info")) {  // the blocks' first lines
      output.clear();
      for (std::size_t at = 0; at < outcome.output.size();) {
        const std::size_t end = outcome.output.find('\n', at);
        if (outcome.output[at] != ' ') output += outcome.output.substr(at, end - at) + " ";
        at = end + 1;
      }
    }
    EXPECT_EQ(output, c.output);
  }
  // looks and sheet.png come from the cases above; the --info cases and the failing ones must add
  // nothing.
  EXPECT_EQ(folder.entries(),
            (std::vector<std::string>{"disk", "empty", "looks", "loose.mag", "sheet.png"}));
}

TEST_F(PreviewOutputs, ReadsAndWritesPipes) {
  folder.write("pic.mag", magFile(200));
  ASSERT_EQ(run({"pic.mag", "file.png"}).status, 0);
  // The reference for the pipes below: the same picture must give the same bytes whichever way it
  // goes in or out.
  const std::string file = folder.read("file.png");
  // Both ways at once, then each alone.
  const ProgramOutcome both = shell("cat pic.mag | \"$0\" - -");
  EXPECT_EQ(both.status, 0) << both.errors;
  EXPECT_EQ(both.output, file);
  // With the picture on standard output, the report has to go to standard error, or it would end
  // up in the PNG data.
  EXPECT_EQ(both.errors, "veldrin-preview: wrote standard output (8 x 2 pixels)\n");
  const ProgramOutcome in = shell("cat pic.mag | \"$0\" - piped.png");
  EXPECT_EQ(in.status, 0) << in.errors;
  EXPECT_EQ(in.output, "wrote 'piped.png' (8 x 2 pixels)\n");
  EXPECT_EQ(folder.read("piped.png"), file);
  const ProgramOutcome out = run({"pic.mag", "-"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.output, file);
  const ProgramOutcome damaged = shell("printf 'MAKI02  cut' | \"$0\" -");
  EXPECT_EQ(damaged.status, 4);
  // rfind from position 0 can match at the start alone, so this tests for a prefix and leaves the
  // reason after the colon open.
  EXPECT_EQ(
      damaged.errors.rfind("veldrin-preview: standard input is damaged or not a MAG file: ", 0), 0u)
      << damaged.errors;
  EXPECT_EQ(damaged.output, "");
}

// Devices and endless streams end the run soon, within a bound of memory, and leave nothing.
TEST_F(PreviewOutputs, ReadsDevicesAndStreamsWithinBounds) {
  // The limit counts in KiB, so it is about 586 MiB of address space, and the program inherits it
  // from the shell. Because of the && the program does not run if the limit cannot be set.
  const std::string bound = kMemoryBounds ? "ulimit -v 600000 && " : "";
  struct Case {
    const char* what;
    std::string line;
    const char* errors;  // the start of standard error
  };
  // exec puts the program in the place of the shell, so the status is its own; a pipeline has the
  // status of its last command, again the program. The endless cat is ended by the broken pipe
  // once the program has exited.
  const Case cases[] = {
      {"/dev/zero by name", "exec \"$0\" /dev/zero out.png",
       "veldrin-preview: '/dev/zero' is damaged or not a MAG file: no MAG signature\n"},
      {"/dev/urandom by name", "exec \"$0\" /dev/urandom out.png",
       "veldrin-preview: '/dev/urandom' is damaged or not a MAG file: "},
      {"/dev/zero as standard input", "exec \"$0\" - out.png < /dev/zero",
       "veldrin-preview: standard input is damaged or not a MAG file: no MAG signature\n"},
      {"an endless stream that starts as a MAG file",
       "{ printf 'MAKI02  '; cat /dev/zero; } | \"$0\" - out.png",
       "veldrin-preview: standard input is too large for a MAG file: it holds more than "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    const ProgramOutcome outcome = shell(bound + c.line);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.errors.rfind(c.errors, 0), 0u) << outcome.errors;
    EXPECT_LT(took.count(), 20.0);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{});
  }
}

TEST_F(PreviewOutputs, EndsWithTheStatusOfTheSharedTable) {
  folder.write("pic.mag", magFile(200));
  folder.write("cut.mag", "MAKI02  ");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
  };
  // /dev/full fails writes as a full disk would, which gives 1. Naming pic.mag twice makes it the
  // output as well, where it is no preview, and that refusal shares the 3 of a missing input.
  // cut.mag holds the 8 bytes of the signature and nothing after them.
  const Case cases[] = {
      {{"--version"}, 0, "veldrin-preview "},
      {{"-q", "pic.mag"}, 0, ""},
      {{"pic.mag", "/dev/full"}, 1, ""},
      {{"--frobnicate", "pic.mag"}, 2, ""},
      {{"missing.mag"}, 3, ""},
      {{"pic.mag", "pic.mag"}, 3, ""},
      {{"cut.mag"}, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    // Compares as many characters as are expected: --version is checked up to the version number,
    // and an empty expectation asks nothing of standard output.
    EXPECT_EQ(outcome.output.substr(0, c.output.size()), c.output);
    if (c.status == 0) {
      EXPECT_EQ(outcome.errors, "");
    } else {
      EXPECT_EQ(outcome.errors.rfind("veldrin-preview: ", 0), 0u) << outcome.errors;
    }
  }
}

}  // namespace
}  // namespace veldrin
