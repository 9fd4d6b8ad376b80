// veldrin-import end to end: which existing files it replaces and which it refuses, many
// pictures with -d, standard output, -q and the shared status table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "support/import_pictures.h"
#include "support/libtiff_writer.h"
#include "support/refused_output.h"

namespace veldrin::test {
namespace {

using Channels = std::vector<std::uint8_t>;

// Steps of 9 in red and 20 in green give each pixel of the small pictures here its own colour, so
// 12 x 4 pixels hold 48 colours. The cast to eight bits wraps: red starts again after 256 columns,
// which matters only for the picture 2100 pixels wide.
Picture stripes(int width, int height) {
  return makePicture(width, height, 3, [](int x, int y) {
    return Channels{static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 20), 77};
  });
}

// Only the start is that of a JPEG; the rest is plain text. The space after \xE0 ends the hex
// escape, which would otherwise take in the letter a as a further digit.
const std::string kJpegBytes = "\xFF\xD8\xFF\xE0 a holiday photograph";

// GoogleTest builds a new fixture for each test, so no test sees files another one left. Within a
// test the runs share the folder, and several tests count on what an earlier run wrote.
class ImportOutputs : public ::testing::Test {
 protected:
  ScratchDirectory folder;
  std::string path(const std::string& name) const { return folder.pathOf(name); }
  // The program runs in the scratch folder, so arguments are relative names and come back
  // unchanged in its messages.
  ProgramOutcome run(const std::vector<std::string>& arguments,
                     OutputChannel channel = OutputChannel::kFile) const {
    return runExecutable(VELDRIN_IMPORT_BINARY, arguments, programEnvironment(), folder.path(),
                         channel);
  }
  // A TIFF that libtiff wrote, with another program's name in its software field: being a TIFF
  // must not be enough for a file to be replaced. The 8 pixel values fill 4 x 2 pixels and have to
  // change with the size.
  std::string otherTiff() const {
    LibtiffImage image;
    image.width = 4;
    image.height = 2;
    image.pixels.assign(8, 3);
    image.software = "GIMP 2.10";
    const std::vector<unsigned char> bytes = writeWithLibtiff(image);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(ImportOutputs, RefusesToWriteOverWhatIsNotItsOwnOutput) {
  savePicture(stripes(12, 4), path("pic.png"));
  savePicture(stripes(8, 8), path("b.png"));
  // Expected only in the cases that name two files, where the second may have been meant as
  // another input. Cases that use the default output name must not show it.
  const std::string hint =
      "veldrin-import: hint: -d DIR converts several pictures into the folder DIR\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* existing;  // the file at the output name
    // Empty means that the file is there already, so the loop must not remove it afterwards.
    std::string bytes;
    std::string errors;
  };
  // None of these runs passes --force. What counts as the program's own output depends on the
  // format asked for: in the last case a MAG signature does not help, because --tiff accepts only
  // a TIFF that veldrin-import wrote.
  const Case cases[] = {
      {"the default name, a text",
       {"pic.png"},
       "pic.mag",
       "my notes",
       "veldrin-import: 'pic.mag' exists and is not a MAG file; name another output or use "
       "--force\n"},
      {"a JPEG named as the output",
       {"pic.png", "photo.jpg"},
       "photo.jpg",
       kJpegBytes,
       "veldrin-import: 'photo.jpg' exists and is not a MAG file; name another output or use "
       "--force\n" +
           hint},
      {"a second picture",
       {"pic.png", "b.png"},
       "b.png",
       "",  // made by savePicture above
       "veldrin-import: 'b.png' exists and is not a MAG file; name another output or use "
       "--force\n" +
           hint},
      {"a TIFF another program wrote",
       {"--tiff", "pic.png"},
       "pic.tif",
       otherTiff(),
       "veldrin-import: 'pic.tif' exists and is not a TIFF file that veldrin-import wrote; name "
       "another output or use --force\n"},
      {"a MAG file at a TIFF name",
       {"--tiff", "pic.png"},
       "pic.tif",
       "MAKI02  ZOLT someone",
       "veldrin-import: 'pic.tif' exists and is not a TIFF file that veldrin-import wrote; name "
       "another output or use --force\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The run is handed over as a callable, so the helper decides when it happens in relation to
    // the existing file.
    expectOutputRefused(
        folder, c.existing, c.bytes, [&] { return run(c.arguments); }, c.errors);
    // Three cases put different bytes into two shared names or use a name of their own, so each
    // clears up its file. The picture b.png was saved before the loop and stays.
    if (!c.bytes.empty()) std::filesystem::remove(path(c.existing));
  }
}

TEST_F(ImportOutputs, ReplacesItsOwnOutputsAndAnyFileWithForce) {
  savePicture(stripes(12, 4), path("pic.png"));
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* output;
    std::string before;  // empty: left by the case before
    const char* signature;
  };
  // The order matters. No pic.tif exists before the second case, so that run creates it and the
  // third is the one that replaces a TIFF of its own. The last case puts a foreign TIFF in the
  // same place, which only --force may replace.
  const Case cases[] = {
      {"a MAG file at the default name",
       {"pic.png"},
       "pic.mag",
       "MAKI02  ZOLT older one",
       "MAKI02"},
      {"its own TIFF", {"--tiff", "pic.png"}, "pic.tif", "", "II*"},
      {"its own TIFF again", {"--tiff", "pic.png"}, "pic.tif", "", "II*"},
      {"a JPEG, forced", {"-f", "pic.png", "photo.jpg"}, "photo.jpg", kJpegBytes, "MAKI02"},
      {"another TIFF, forced", {"--force", "--tiff", "pic.png"}, "pic.tif", otherTiff(), "II*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With nothing to write, the case meets whatever the runs before it left at that name.
    if (!c.before.empty()) folder.write(c.output, c.before);
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this prefix. The same idiom is used throughout these tests.
    EXPECT_EQ(outcome.output.rfind(std::string("wrote '") + c.output + "' (12 x 4 pixels", 0), 0u)
        << outcome.output;
    EXPECT_EQ(folder.read(c.output).rfind(c.signature, 0), 0u);
  }
  // The format follows the options and not the name: without --tiff, even photo.jpg becomes a MAG
  // file.
  EXPECT_EQ(decodeMagFile(path("photo.jpg")).width, 12);
  // The full listing also shows that no temporary file outlived the five runs.
  EXPECT_EQ(folder.entries(),
            (std::vector<std::string>{"photo.jpg", "pic.mag", "pic.png", "pic.tif"}));
}

TEST_F(ImportOutputs, ConvertsManyPicturesIntoAFolder) {
  savePicture(stripes(12, 4), path("a.png"));
  folder.write("b.png", "broken: no picture at all");
  std::filesystem::create_directory(path("in"));
  savePicture(stripes(6, 6), path("in/c.png"));
  // The folder is made, with the folders above it.
  const ProgramOutcome outcome = run({"-d", "out/pics", "a.png", "b.png", "in/c.png"});
  // The unreadable b.png sets the status, though the pictures before and after it are converted.
  EXPECT_EQ(outcome.status, 4);
  // The expected text is exactly 35 characters and stops inside the word "pixels"; the two have to
  // change together.
  EXPECT_EQ(outcome.output.substr(0, 35), "wrote 'out/pics/a.mag' (12 x 4 pixe");
  // The match must cover the whole output, so there are exactly two lines, in the order of the
  // arguments. The picture in/c.png loses its own folder and lands directly in out/pics.
  const std::regex lines(
      "wrote 'out/pics/a\\.mag' \\(12 x 4 pixels, [^\n]*\nwrote 'out/pics/c\\.mag' \\(6 x 6 "
      "[^\n]*\n");
  EXPECT_TRUE(std::regex_match(outcome.output, lines)) << outcome.output;
  const std::string start = "veldrin-import: 'b.png' is not a picture that can be read: ";
  EXPECT_EQ(outcome.errors.substr(0, start.size()), start) << outcome.errors;
  const std::string end = "\nveldrin-import: 1 of 3 pictures failed\n";
  // Without this check, a shorter text would make the unsigned subtraction below wrap around, and
  // substr would throw instead of the test failing clearly.
  ASSERT_GT(outcome.errors.size(), end.size());
  EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - end.size()), end);
  // One line for b.png and one for the summary: the reason a picture cannot be read has to stay on
  // a single line.
  EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 2);
  EXPECT_EQ(decodeMagFile(path("out/pics/a.mag")).width, 12);
  EXPECT_EQ(decodeMagFile(path("out/pics/c.mag")).width, 6);
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(path("out/pics"))) {
    written.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no specified order, so they are sorted before the
  // comparison.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"a.mag", "c.mag"}));

  // A picture whose output is refused fails alone; the status is the first failure's.
  folder.write("out/pics/a.mag", "not mine");
  // b.png fails first and gives status 4, then a.png is refused because of the text at its output.
  // c.mag is left from the first run and is a MAG file, so it is replaced without --force, which
  // makes 2 failures of 3.
  const ProgramOutcome refused = run({"--out-dir=out/pics", "b.png", "a.png", "in/c.png"});
  EXPECT_EQ(refused.status, 4);
  EXPECT_NE(refused.errors.find("veldrin-import: 'out/pics/a.mag' exists and is not a MAG file; "
                                "name another output or use --force\n"),
            std::string::npos)
      << refused.errors;
  EXPECT_NE(refused.errors.find("veldrin-import: 2 of 3 pictures failed\n"), std::string::npos);
  EXPECT_EQ(folder.read("out/pics/a.mag"), "not mine");
}

// A batch reads its folder once for the temporary files that killed runs left: those of its
// outputs whose writer is gone go, a living writer's and other names' stay.
TEST_F(ImportOutputs, ABatchRemovesWhatKilledRunsLeftForItsOutputs) {
  const std::string dead = std::to_string(deadProcessId());
  // The test's own process is sure to be alive while the program runs, so its number stands for a
  // writer still at work.
  const std::string living = std::to_string(::getpid());
  savePicture(stripes(8, 4), path("a.png"));
  savePicture(stripes(8, 4), path("b.png"));
  std::filesystem::create_directory(path("out"));
  // The names follow one pattern: a dot, the output's name, the writer's process number, a dash,
  // eight characters and ".part". b.mag gets one file of a dead writer and one of a living writer,
  // so the choice has to be made for each file and not for each output.
  folder.write("out/.a.mag." + dead + "-abcdefgh.part", "left by a killed run");
  folder.write("out/.b.mag." + dead + "-01234567.part", "left by a killed run");
  folder.write("out/.b.mag." + living + "-abcdefgh.part", "still being written");
  folder.write("out/.c.mag." + dead + "-abcdefgh.part", "another output's");
  // The missing third picture gives status 3, and the leftovers of the other outputs must be
  // removed all the same.
  const ProgramOutcome outcome = run({"-q", "-d", "out", "a.png", "b.png", "missing.png"});
  EXPECT_EQ(outcome.status, 3) << outcome.errors;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(path("out"))) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{".b.mag." + living + "-abcdefgh.part",
                                      ".c.mag." + dead + "-abcdefgh.part", "a.mag", "b.mag"}));
}

TEST_F(ImportOutputs, RefusesTwoInputsOfOneOutputNameBeforeAnyWork) {
  savePicture(stripes(4, 4), path("a.png"));
  savePicture(stripes(4, 4), path("a.jpg"));
  const ProgramOutcome outcome = run({"-d", "out", "a.png", "a.jpg"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors, wrongArgumentErrors("veldrin-import",
                                                "'a.png' and 'a.jpg' would both become "
                                                "'out/a.mag'; convert them into two folders"));
  // The clash is found before the output folder is made, so a refused batch leaves no trace.
  EXPECT_FALSE(folder.exists("out"));
  folder.write("file", "a file where the folder should be");
  // A regular file already has the folder's name, so the folder cannot be made. Only the start of
  // the message is compared, since the reason follows it.
  const ProgramOutcome notFolder = run({"-d", "file", "a.png"});
  EXPECT_EQ(notFolder.status, 3);
  EXPECT_EQ(notFolder.errors.rfind("veldrin-import: cannot create the folder 'file': ", 0), 0u)
      << notFolder.errors;
}

TEST_F(ImportOutputs, ShowsItsProgressOnATerminalOnly) {
  for (const char* name : {"a.png", "b.png", "c.png"}) savePicture(stripes(8, 4), path(name));
  const ProgramOutcome shown =
      run({"-d", "out", "a.png", "b.png", "c.png"}, OutputChannel::kErrorTerminal);
  EXPECT_EQ(shown.status, 0);
  // The last count, "3/3 pictures", is 12 characters long. A carriage return, 12 blanks and
  // another carriage return therefore wipe it completely, which is what the pattern below removes.
  EXPECT_NE(shown.errors.find("3/3 pictures"), std::string::npos) << shown.errors;
  // Every progress line is overwritten: nothing is left on the terminal at the end.
  EXPECT_EQ(std::regex_replace(shown.errors, std::regex("[0-3]/3 pictures\r {12}\r"), ""), "");
  const ProgramOutcome quiet =
      run({"-q", "-f", "-d", "out", "a.png", "b.png", "c.png"}, OutputChannel::kErrorTerminal);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.errors, "");
  EXPECT_EQ(quiet.output, "");
  // No -f is needed here, because the files in out are MAG files from the runs above. With the
  // error stream not a terminal, no progress appears even without -q.
  const ProgramOutcome redirected = run({"-d", "out", "a.png", "b.png", "c.png"});
  EXPECT_EQ(redirected.errors, "");
}

TEST_F(ImportOutputs, WritesToStandardOutput) {
  savePicture(stripes(12, 4), path("pic.png"));
  // This run leaves pic.mag as the reference for the bytes sent to standard output below.
  const ProgramOutcome file = run({"pic.png"});
  ASSERT_EQ(file.status, 0) << file.errors;
  for (const bool tiff : {false, true}) {
    SCOPED_TRACE(tiff);
    std::vector<std::string> arguments{"pic.png", "-"};
    if (tiff) arguments.insert(arguments.begin(), "--tiff");
    const ProgramOutcome piped = run(arguments);
    EXPECT_EQ(piped.status, 0) << piped.errors;
    // The report moves to the error stream, because standard output carries the picture itself. It
    // says 256 colours although the picture has only 48 different ones, so the number is not a
    // count of the colours used.
    const std::string wrote = "veldrin-import: wrote standard output (12 x 4 pixels, 256 colours, ";
    EXPECT_EQ(piped.errors.rfind(wrote, 0), 0u) << piped.errors;
    EXPECT_EQ(piped.output.rfind(tiff ? "II*" : "MAKI02", 0), 0u);
    if (!tiff) {
      EXPECT_EQ(piped.output, folder.read("pic.mag"));
    }
  }
  // Neither a file named "-" nor a pic.tif may appear.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"pic.mag", "pic.png"}));
}

TEST_F(ImportOutputs, QuietKeepsOnlyFailures) {
  savePicture(stripes(2100, 4), path("wide.png"));
  const ProgramOutcome loud = run({"--origin", "3,0", "wide.png"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_NE(loud.output, "");
  // This width and origin bring two lines on the error stream, so the quiet run below has
  // something to suppress there as well as on standard output.
  EXPECT_EQ(std::count(loud.errors.begin(), loud.errors.end(), '\n'), 2) << loud.errors;
  const ProgramOutcome quiet = run({"-q", "--origin", "3,0", "wide.png", "quiet.mag"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(quiet.errors, "");
  EXPECT_TRUE(folder.exists("quiet.mag"));
  // A failure is still reported under -q, with its usual status.
  const ProgramOutcome failed = run({"-q", "missing.png"});
  EXPECT_EQ(failed.status, 3);
  EXPECT_EQ(failed.errors,
            "veldrin-import: cannot open 'missing.png': No such file or directory\n");
}

TEST_F(ImportOutputs, EndsWithTheStatusOfTheSharedTable) {
  savePicture(stripes(8, 4), path("pic.png"));
  folder.write("notes.txt", "no picture");
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // One case for each way to end: 0 for success, 1 for a failed write, 2 for wrong arguments, 3
  // for a file that cannot be opened or an output that is refused, 4 for input that is no picture.
  // Naming pic.png twice makes the input its own output, which is refused with 3.
  const Case cases[] = {
      {{"--version"}, 0},
      {{"pic.png", "/dev/full"}, 1},  // a device is written directly, and it is full
      {{"--colours", "3", "pic.png"}, 2},
      {{"missing.png"}, 3},
      {{"pic.png", "pic.png"}, 3},
      {{"notes.txt"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    if (c.status == 0) {
      EXPECT_EQ(outcome.errors, "");
    } else {
      EXPECT_EQ(outcome.errors.rfind("veldrin-import: ", 0), 0u) << outcome.errors;
    }
  }
}

TEST_F(ImportOutputs, TakesTheBackgroundInEveryForm) {
  // Every pixel is fully transparent, so only the background may show. The hidden colour 10, 20,
  // 30 would give away a run that ignored the alpha channel.
  const Picture clear = makePicture(8, 2, 4, [](int, int) { return Channels{10, 20, 30, 0}; });
  savePicture(clear, path("clear.png"));
  struct Case {
    const char* background;
    Channels colour;
  };
  // In the short form each digit is doubled: #f80 stands for ff8800 and gives 136 in green, where
  // ff8000 gives 128. The "#" may be left out of the six-digit form, and capitals make no
  // difference in digits or names.
  const Case cases[] = {
      {"ff8000", {255, 128, 0}},  {"#FF8000", {255, 128, 0}},  {"#f80", {255, 136, 0}},
      {"white", {255, 255, 255}}, {"Navy", {0, 0, 128}},       {"teal", {0, 128, 128}},
      {"fuchsia", {255, 0, 255}}, {"silver", {192, 192, 192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background);
    const ProgramOutcome outcome = run({"-f", "--background", c.background, "clear.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const Picture shown = rgbOf(decodeMagFile(path("clear.mag")));
    // The three channels from this position on form one pixel, compared as red, green and blue.
    EXPECT_EQ(Channels(shown.at(5, 1), shown.at(5, 1) + 3), c.colour);
  }
}

TEST_F(ImportOutputs, RefusesTheMagTextsWithTiff) {
  savePicture(stripes(8, 4), path("pic.png"));
  struct Case {
    std::vector<std::string> arguments;
    const char* text;
  };
  // The refused option stands before or after --tiff, and its value is joined with "=" or given
  // separately, so the check cannot depend on order or spelling.
  const Case cases[] = {
      {{"--tiff", "--user", "alice", "pic.png"},
       "--user does not go with --tiff: the TIFF file has no place for a user name; veldrin "
       "takes it (-uNAME) when it makes the MAG file"},
      {{"--comment=hello", "--tiff", "pic.png"},
       "--comment does not go with --tiff: the TIFF file has no place for a comment; veldrin "
       "takes it (-cTEXT) when it makes the MAG file"},
      {{"--tiff", "--origin", "8,0", "pic.png"},
       "--origin does not go with --tiff: the TIFF file has no place for a screen position; "
       "veldrin takes it (-oX,Y) when it makes the MAG file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.errors, wrongArgumentErrors("veldrin-import", c.text));
    // Only the input is there after each case: the arguments are refused before any output is
    // made.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pic.png"});
  }
}

}  // namespace
}  // namespace veldrin::test
