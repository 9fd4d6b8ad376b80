// The set-up of a run end to end: the user name and comment, opening the two files, and
// the run that refuses to empty its own TIFF file.

#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "support/end_to_end.h"

namespace veldrin {
namespace {

using namespace end_to_end;

// A TIFF file too short to read: the run ends right after the set-up with the reader's first
// refusal, which leaves the lines of the set-up to compare.
const std::string kShortTiff(1000, 'I');

// The user name and the comment are spliced in as raw bytes with their own CR LF, because callers
// pass them already in Shift_JIS; only the fixed labels go through the conversion. The file name
// is fixed, so this fits runs that write to pic.mag.
std::string setUpLines(const std::string& userLine, const std::string& comment = "") {
  return consoleBytes("　ファイル名　：　pic.mag\n") + consoleBytes("　ユーザー名　：　") +
         userLine + "\r\n" + consoleBytes("　コメント　　：　") + comment + "\r\n";
}

// Held in UTF-8, so a test passes it through consoleBytes before comparing. The notice comes after
// the comment line, not right after the user name it speaks of.
const std::string kLongNameLine = "　ユーザー名が長すぎるので，先頭の１８文字を使用します。\n";
const std::string kRefusal = "ＴＩＦＦファイルが途中で終りました。\n";

// One table serves two tests: the first compares the printed line, the second the bytes in the MAG
// file. The two differ for a long name, which is printed whole but cut to 18 bytes in the file.
struct UserNameCase {
  const char* situation;
  std::vector<std::string> environment;
  std::vector<std::string> options;
  std::string line;   // the bytes the user name line shows
  std::string field;  // the 18 bytes of the MAG file's user name field
  // Set where the name has more than 18 bytes; a name of exactly 18 fits and brings no notice.
  bool longName = false;
};

// Joins pieces into one byte string (GCC 12 misreads some operator+ chains as overlapping).
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) joined.append(piece);
  return joined;
}

std::vector<UserNameCase> userNameCases() {
  // The default name takes 4 bytes in Shift_JIS, one for each angle bracket and two for the
  // character between them. That is why the expected fields add blanks.substr(4), 14 blanks, to
  // reach 18 bytes.
  const std::string defaultName = toShiftJis(">謎<");
  // Nine double-byte Shift_JIS characters, 18 bytes.
  const std::string nineKanji =
      "\x88\xa0\x88\xa0\x88\xa0\x88\xa0\x88\xa0\x88\xa0\x88\xa0\x88\xa0\x88\xa0";
  const std::string blanks(18, ' ');
  // An entry named USER wins over one named "USER " with a single blank, whatever their order in
  // the environment. Finding an entry ends the search even when its value is blank, so the name is
  // then empty and not the default. A -u option without text likewise shuts out the environment,
  // but it doesn't erase a name from an earlier -u. In the cut case, A and eight characters fill
  // 17 bytes; the ninth character would start at byte 18 and be split, so a blank goes there.
  return {
      {"USER", {"USER=ALICE"}, {}, "ALICE", "ALICE             "},
      {"first word of USER", {"USER=  BOB SMITH"}, {}, "BOB", "BOB               "},
      {"USER with a blank", {"USER = CAROL"}, {}, "CAROL", "CAROL             "},
      {"USER before USER with a blank",
       {"USER = CAROL", "USER=ALICE"},
       {},
       "ALICE",
       "ALICE             "},
      {"empty USER ends the search", {"USER=", "USER = CAROL"}, {}, "", std::string(18, ' ')},
      {"blank USER ends the search", {"USER=   ", "USER = CAROL"}, {}, "", std::string(18, ' ')},
      {"neither entry", {}, {}, defaultName, join({defaultName, blanks.substr(4)})},
      {"names are case-sensitive",
       {"user=alice", "User=x", "USERNAME=y", "USER  =z"},
       {},
       defaultName,
       join({defaultName, blanks.substr(4)})},
      {"-u with no text", {"USER=ALICE"}, {"-u"}, "", std::string(18, ' ')},
      {"-u with blanks only", {"USER=ALICE"}, {"-u  "}, "", std::string(18, ' ')},
      {"-u", {"USER=ALICE"}, {"-uBob"}, "Bob", "Bob               "},
      {"-u first word", {}, {"/U Bob Smith"}, "Bob", "Bob               "},
      {"later -u wins", {}, {"-uAnn", "-uBob"}, "Bob", "Bob               "},
      {"empty -u keeps an earlier name", {}, {"-uAnn", "-u"}, "Ann", "Ann               "},
      {"18 bytes", {"USER=ABCDEFGHIJKLMNOPQR"}, {}, "ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR"},
      {"19 bytes",
       {"USER=ABCDEFGHIJKLMNOPQRS"},
       {},
       "ABCDEFGHIJKLMNOPQRS",
       "ABCDEFGHIJKLMNOPQR",
       true},
      {"Shift_JIS name of 18 bytes", {}, {join({"-u", nineKanji})}, nineKanji, nineKanji},
      // The cut never splits a character: the one whose first byte is the 18th goes whole,
      // and a blank takes its place.
      {"Shift_JIS cut before a character",
       {},
       {join({"-uA", nineKanji})},
       join({"A", nineKanji}),
       join({"A", nineKanji.substr(0, 16), " "}),
       true},
      {"a long name from the environment",
       {join({"USER=", std::string(300, 'n')})},
       {},
       std::string(300, 'n'),
       std::string(18, 'n'),
       true},
  };
}

// Uses the short TIFF file, so the run stops right after the set-up and the complete output can be
// compared without any conversion lines.
TEST(UserName, PrintsTheNameFromTheOptionOrTheEnvironment) {
  for (const UserNameCase& c : userNameCases()) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write("pic.tif", kShortTiff);
    std::vector<std::string> arguments = c.options;
    arguments.push_back("pic");
    const ProgramOutcome outcome =
        runLeavingInputs(directory, arguments, {"pic.tif"}, c.environment);
    // The notice about a long name stands between the comment line and the refusal, which pins
    // down the order of the set-up as well as its texts.
    EXPECT_EQ(outcome.output, bannerBytes() + setUpLines(c.line) +
                                  (c.longName ? consoleBytes(kLongNameLine) : "") +
                                  consoleBytes(kRefusal));
    EXPECT_EQ(outcome.status, 4);
  }
}

// Needs a readable TIFF file, unlike the test of the printed line, since the field exists only in
// a finished MAG file.
TEST(UserName, FillsTheEighteenByteFieldOfTheMagFile) {
  for (const UserNameCase& c : userNameCases()) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write("pic.tif", buildTinyTiff());
    std::vector<std::string> arguments = c.options;
    arguments.push_back("pic");
    const ProgramOutcome outcome =
        runLeavingInputs(directory, arguments, {"pic.tif"}, c.environment);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::string mag = directory.read("pic.mag");
    ASSERT_GE(mag.size(), 32u);
    EXPECT_EQ(mag.substr(0, 13), "MAKI02  ZOLT ");
    // The field begins after the 13 fixed bytes and ends before byte 31 (13 + 18). As none of
    // these cases has a comment, the terminator follows at once at byte 31.
    EXPECT_EQ(mag.substr(13, 18), c.field);
    EXPECT_EQ(mag[31], '\x1A');
  }
}

// The expected text is written out in UTF-8, since setUpLines would give Shift_JIS bytes. The
// default name must be converted like the program's own texts, whereas bytes from an argument go
// to the terminal unchanged.
TEST(UserName, TheDefaultNameIsReadableOnAUtf8Terminal) {
  const ScratchDirectory directory;
  directory.write("pic.tif", kShortTiff);
  const ProgramOutcome outcome =
      runVeldrin(directory, {"pic"}, {"LANG=C.UTF-8"}, OutputChannel::kTerminal);
  EXPECT_EQ(outcome.output, withCrLf("TIFF to MAG file converter Ver 1.05\n"
                                     "　ファイル名　：　pic.mag\n"
                                     "　ユーザー名　：　>謎<\n"
                                     "　コメント　　：　\n"
                                     "ＴＩＦＦファイルが途中で終りました。\n"));
  EXPECT_EQ(outcome.status, 4);
}

// Shared by the test of the printed line and the test of the file, in the same way as the user
// name cases.
struct CommentCase {
  std::vector<std::string> options;
  std::string line;     // the comment line's field
  std::string written;  // what follows the user name field: separator, comment, terminator
};

// Without a word there is no separator either, so the terminator directly follows the user name
// field. With -cHello, seven bytes follow it: a blank, the word and the terminator. The %s%n case
// would go wrong if the comment were ever used as a format string, and the one of 300 bytes shows
// that a comment isn't cut as the user name is.
const CommentCase kCommentCases[] = {
    {{}, "", "\x1A"},
    {{"-c"}, "", "\x1A"},
    {{"-c \t "}, "", "\x1A"},
    {{"-cHello"}, "Hello", " Hello\x1A"},
    {{"/C  two words"}, "two", " two\x1A"},
    {{"-cHello", "-c"}, "Hello", " Hello\x1A"},  // no word: nothing changes
    {{"-cOne", "-cTwo"}, "Two", " Two\x1A"},
    {{"-c\x88\xa0\x82\xa0"}, "\x88\xa0\x82\xa0", " \x88\xa0\x82\xa0\x1A"},
    {{"-c%s%n"}, "%s%n", " %s%n\x1A"},
    {{"-c" + std::string(300, 'c')},
     std::string(300, 'c'),
     " " + std::string(300, 'c') + "\x1A"},  // taken whole
};

TEST(Comment, PrintsTheFirstWordOfTheLastCOption) {
  for (const CommentCase& c : kCommentCases) {
    // Cut to 20 bytes so that the long comment doesn't flood a failure report.
    SCOPED_TRACE(c.line.substr(0, 20));
    const ScratchDirectory directory;
    directory.write("pic.tif", kShortTiff);
    std::vector<std::string> arguments = c.options;
    arguments.push_back("pic");
    const ProgramOutcome outcome = runLeavingInputs(directory, arguments, {"pic.tif"});
    // No environment is passed here, and the helper's default one supplies the name "tester".
    EXPECT_EQ(outcome.output,
              bannerBytes() + setUpLines("tester", c.line) + consoleBytes(kRefusal));
  }
}

TEST(Comment, IsWrittenBeforeTheTerminatorAndShiftsTheHeader) {
  for (const CommentCase& c : kCommentCases) {
    SCOPED_TRACE(c.line.substr(0, 20));
    const ScratchDirectory directory;
    directory.write("pic.tif", buildTinyTiff());
    std::vector<std::string> arguments = c.options;
    arguments.push_back("pic");
    const ProgramOutcome outcome = runLeavingInputs(directory, arguments, {"pic.tif"});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::string mag = directory.read("pic.mag");
    // Guards the reads below: 31 bytes up to the end of the user name field, then the variable
    // part, then a header of 32 bytes.
    ASSERT_GE(mag.size(), 31 + c.written.size() + 32);
    EXPECT_EQ(mag.substr(31, c.written.size()), c.written);
    // The header starts right after the terminator: at byte 32 without a comment, at byte 38 (31 +
    // 7) with Hello.
    const std::size_t header = 31 + c.written.size();
    EXPECT_EQ(static_cast<unsigned char>(mag[header + 3]), 0x80u) << "screen mode of the header";
    // The value is 32 bytes of header plus 768 of palette (256 entries of 3), and it must stay 800
    // however long the comment is. Counted from the start of the file it would be 838 with Hello.
    EXPECT_EQ(word32At(mag, header + 12), 800u) << "offsets count from the header";
  }
}

// Checks the message, the status and what is left in the folder when one of the two files can't be
// opened.
TEST(OpeningFiles, ReportsTheFirstFileThatCannotBeOpened) {
  struct Case {
    const char* situation;
    std::vector<std::string> arguments;
    std::vector<std::string> before;  // files made before the run (folders end in '/')
    const char* message;
    std::vector<std::string> after;  // what the folder holds afterwards
  };
  // A name without an extension gets one before the file is opened, so a file named just pic
  // doesn't help. In the last-but-one case there is no folder named out, so the name becomes
  // out.mag, and that is the folder which can't be opened for writing.
  const Case cases[] = {
      {"no TIFF file", {"pic"}, {}, "ＴＩＦＦファイルをオープンできません。\n", {}},
      {"TIFF name with the extension added",
       {"pic"},
       {"pic"},
       "ＴＩＦＦファイルをオープンできません。\n",
       {"pic"}},
      {"TIFF name is a folder",
       {"pic"},
       {"pic.tif/"},
       "ＴＩＦＦファイルをオープンできません。\n",
       {"pic.tif"}},
      {"MAG folder missing",
       {"pic", "nowhere/out"},
       {"pic.tif"},
       "ＭＡＧファイルをオープンできません。\n",
       {"pic.tif"}},
      {"MAG name is a folder",
       {"pic", "out"},
       {"pic.tif", "out.mag/"},
       "ＭＡＧファイルをオープンできません。\n",
       {"out.mag", "pic.tif"}},
      // The TIFF file is opened first, so its failure is the one reported.
      {"both missing", {"pic", "nowhere/out"}, {}, "ＴＩＦＦファイルをオープンできません。\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    std::vector<std::string> inputs;
    for (const std::string& name : c.before) {
      // Folders are made but not listed as inputs; the comparison of the folder's entries at the
      // end covers them.
      if (name.back() == '/') {
        ASSERT_EQ(::mkdir(directory.pathOf(name).c_str(), 0755), 0);
      } else {
        directory.write(name, kShortTiff);
        inputs.push_back(name);
      }
    }
    const ProgramOutcome outcome = runLeavingInputs(directory, c.arguments, inputs);
    // No set-up lines are expected: both files are opened before the file name, user name and
    // comment are printed.
    EXPECT_EQ(outcome.output, bannerBytes() + consoleBytes(c.message));
    // Status 3 stands for a failure to open, as opposed to 4 when the opened TIFF file is refused.
    // The TIFF files here are too short to read, so getting 3 also shows that the MAG file is
    // opened before the TIFF data are checked.
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(directory.entries(), c.after);
  }
}

// "pic.tif out/" once gave a hidden "out/.mag", and "pic.tif out" with a folder "out" gave
// "out.mag": a folder as the MAG name means the file named after the TIFF file inside it.
TEST(OpeningFiles, AFolderAsTheMagNameTakesTheFileNamedAfterTheTiff) {
  // The same picture is converted in each case, and user name and comment stay the same too, so
  // the MAG files must agree byte for byte wherever they are written.
  const std::string tiff = buildTinyTiff(16, 4, noisePixels(16, 4, 3));
  std::string reference;
  {
    // The reference names its MAG file outright, so it doesn't depend on the folder rule under
    // test.
    const ScratchDirectory directory;
    directory.write("pic.tif", tiff);
    ASSERT_EQ(runLeavingInputs(directory, {"pic.tif", "ref.mag"}, {"pic.tif"}).status, 0);
    reference = directory.read("ref.mag");
  }
  struct Case {
    const char* situation;
    std::vector<std::string> arguments;
    // Made in the order given, one level at a time, so a parent has to come before its child: "a"
    // before "a/b".
    std::vector<std::string> folders;
    const char* tiffName;
    const char* magName;  // as the file name line shows it
  };
  // Only the last component of the TIFF name is carried over: pics/pic.tif with "." gives
  // ./pic.mag in the current folder, not a file beside the picture. The extension is replaced, or
  // added where the TIFF name was given without one.
  const Case cases[] = {
      {"a name ending in a slash", {"pic.tif", "out/"}, {"out"}, "pic.tif", "out/pic.mag"},
      {"the current folder", {"pics/pic.tif", "."}, {"pics"}, "pics/pic.tif", "./pic.mag"},
      {"an existing folder without an extension",
       {"pic.tif", "out"},
       {"out"},
       "pic.tif",
       "out/pic.mag"},
      {"a TIFF name without its extension",
       {"pics/pic", "out/"},
       {"pics", "out"},
       "pics/pic.tif",
       "out/pic.mag"},
      {"a folder inside a folder", {"pic.tif", "a/b"}, {"a", "a/b"}, "pic.tif", "a/b/pic.mag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    for (const std::string& folder : c.folders) {
      ASSERT_EQ(::mkdir(directory.pathOf(folder).c_str(), 0755), 0);
    }
    directory.write(c.tiffName, tiff);
    const ProgramOutcome outcome = runLeavingInputs(directory, c.arguments, {c.tiffName});
    EXPECT_EQ(outcome.status, 0);
    // Searches for the line instead of comparing the whole output, since the progress lines are of
    // no interest here. It pins the spelling of the path, such as the leading ./ for the current
    // folder.
    EXPECT_NE(
        outcome.output.find(consoleBytes(std::string("　ファイル名　：　") + c.magName + "\n")),
        std::string::npos);
    EXPECT_EQ(directory.read(c.magName), reference);
  }
}

// The trailing slash marks the name as a folder even though none exists. The run must neither
// create that folder nor fall back to a file called nowhere.mag, and it reports the same message
// as for a MAG file that can't be opened.
TEST(OpeningFiles, AMissingFolderAsTheMagNameIsRefused) {
  const ScratchDirectory directory;
  directory.write("pic.tif", buildTinyTiff());
  const ProgramOutcome outcome = runLeavingInputs(directory, {"pic.tif", "nowhere/"}, {"pic.tif"});
  EXPECT_EQ(outcome.output, bannerBytes() + consoleBytes("ＭＡＧファイルをオープンできません。\n"));
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.tif"}));
}

TEST(OpeningFiles, ARefusedTiffLeavesNoMagFile) {
  struct Case {
    const char* situation;
    std::string tiff;
    const char* message;
  };
  std::string badOrder = buildTinyTiff();
  // Changes only the second of the two byte order letters, which gives the mixed mark IM.
  badOrder[1] = 'M';
  std::string noStrip = buildTinyTiff();
  // Clears the low byte of the directory's entry count, so the reader finds no tags and complains
  // that there is no image data.
  noStrip[8] = 0;  // no directory entries at all
  // The length of 1023 is the largest that is still refused as too short; an empty file takes the
  // same path.
  const Case cases[] = {
      {"shorter than 1024 bytes", std::string(1023, 'I'), "ＴＩＦＦファイルが途中で終りました。\n"},
      {"empty", "", "ＴＩＦＦファイルが途中で終りました。\n"},
      {"byte order II/IM", badOrder, "Byte orderが未定義の値です。\n"},
      {"empty directory", noStrip, "画像データ部がありません。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write("pic.tif", c.tiff);
    const ProgramOutcome outcome = runLeavingInputs(directory, {"pic"}, {"pic.tif"});
    // The set-up lines do appear here, unlike after a failure to open, because the reader looks at
    // the contents only after they are printed.
    EXPECT_EQ(outcome.output, bannerBytes() + setUpLines("tester") + consoleBytes(c.message));
    EXPECT_EQ(outcome.status, 4);
    // The MAG name has been opened or tried by this point, so this makes sure that a refusal
    // leaves nothing under it.
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.tif"}));
  }
}

// Creating the MAG file would empty the TIFF file before it is read: such a run is refused.
TEST(SameFile, IsRefusedWithoutTouchingTheTiff) {
  struct Case {
    const char* situation;
    std::vector<std::string> arguments;
    const char* hardLink;  // made to pic.tif beforehand, or null
    const char* symbolicLink;
    // The first entry is the name the TIFF file is really written under. The test relies on this
    // order when it creates the file and again when it reads it back.
    std::vector<std::string> inputs;
  };
  // Comparing the names as text would catch only the simplest cases. Two spellings of one path, a
  // hard link and a symbolic link all lead to the same file under different names, so the run has
  // to recognise the file itself.
  const Case cases[] = {
      {"one name with the MAG extension", {"pic.mag"}, nullptr, nullptr, {"pic.mag"}},
      {"two names, the same file", {"pic.tif", "pic.tif"}, nullptr, nullptr, {"pic.tif"}},
      {"two spellings of one path", {"pic.tif", "./pic.tif"}, nullptr, nullptr, {"pic.tif"}},
      {"a hard link", {"pic", "out"}, "out.mag", nullptr, {"pic.tif", "out.mag"}},
      {"a symbolic link", {"pic", "out"}, nullptr, "out.mag", {"pic.tif"}},
      {"a symbolic link as the TIFF name",
       {"link.tif", "pic.tif"},
       nullptr,
       "link.tif",
       {"pic.tif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    const std::string tiff = buildTinyTiff();
    // Must come before the links, as a hard link needs an existing file to point to.
    directory.write(c.inputs.front() == "pic.mag" ? "pic.mag" : "pic.tif", tiff);
    if (c.hardLink != nullptr) {
      ASSERT_EQ(::link(directory.pathOf("pic.tif").c_str(), directory.pathOf(c.hardLink).c_str()),
                0);
    }
    if (c.symbolicLink != nullptr) {
      // The target is relative to the folder that holds the link, so it finds pic.tif inside the
      // scratch directory.
      ASSERT_EQ(::symlink("pic.tif", directory.pathOf(c.symbolicLink).c_str()), 0);
    }
    // Taken after the links are made, so that they count as part of the state the run has to leave
    // alone.
    const std::vector<std::string> before = directory.entries();
    const ProgramOutcome outcome = runLeavingInputs(directory, c.arguments, c.inputs);
    EXPECT_EQ(
        outcome.output,
        bannerBytes() + consoleBytes("ＴＩＦＦファイルとＭＡＧファイルが同じファイルです。\n"));
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(directory.entries(), before) << "no MAG file is created";
    // The list of entries would look the same if the file had been emptied, so its contents are
    // compared as well.
    EXPECT_EQ(directory.read(c.inputs.front()), tiff);
  }
}

}  // namespace
}  // namespace veldrin
