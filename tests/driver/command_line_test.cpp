// The command line end to end: what each form of arguments makes the converter print and
// with which status it ends, and how the two file names are built.

#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/console.h"
#include "support/end_to_end.h"

namespace veldrin {
namespace {

using namespace end_to_end;

// The usage text as typed here in UTF-8 and converted by the system's iconv, so neither the
// program's literals nor its own Shift_JIS table take part in the expectation.
const std::string& usageBytes() {
  static const std::string bytes =
      withCrLf(iconvToCp932("使用法 : VELDRIN [options] TIFF-file [MAG-file]\n"
                            "options: -o[x,y] 　　　　= 読み込み基点座標  \n"
                            "         -uユーザー名　　　　　　　　　　　　\n"
                            "　　　　 -cコメント　　　　　　　　　　　　　\n"
                            "         -i              = 詳細情報表示\n"));
  return bytes;
}

std::string parameterError(const std::string& argument) {
  return consoleBytes("パラメタ（") + argument + consoleBytes("）の指定が間違っています。\n");
}

TEST(CommandLine, EndsEarlyWithTheUsageTextOrAParameterError) {
  enum class Want { kUsage, kNoFileName, kParameterError };
  struct Case {
    std::vector<std::string> arguments;
    Want want;
    const char* offending;  // the argument the parameter error names
  };
  const Case cases[] = {
      {{}, Want::kUsage, ""},
      {{"-?", "pic"}, Want::kUsage, ""},
      {{"pic", "-?"}, Want::kUsage, ""},
      {{"/?"}, Want::kUsage, ""},
      {{"-?extra"}, Want::kUsage, ""},
      {{"-o8,4", "-uBob", "a", "b", "-?"},
       Want::kUsage,
       ""},  // '?' ends the run whatever came before
      {{"-i"}, Want::kNoFileName, ""},
      {{"-cHello", "-uBob", "-o8,4"}, Want::kNoFileName, ""},
      {{"-x", "pic"}, Want::kParameterError, "-x"},
      {{"-X"}, Want::kParameterError, "-X"},
      {{"pic", "-"}, Want::kParameterError, "-"},
      {{"/", "pic"}, Want::kParameterError, "/"},
      {{"a", "b", "c"}, Want::kParameterError, "c"},
      {{"a", "b", "c", "-?"}, Want::kParameterError, "c"},  // the scan stops at the error
      {{"-x", "-?"}, Want::kParameterError, "-x"},
      {{"-o8,", "pic"}, Want::kParameterError, "-o8,"},
      {{"-o,", "pic"}, Want::kParameterError, "-o,"},
      {{"-o8, \t", "pic"}, Want::kParameterError, "-o8, \t"},  // only white space after the comma
      {{"-o32768,0", "pic"}, Want::kParameterError, "-o32768,0"},
      {{"-o-32772,0", "pic"}, Want::kParameterError, "-o-32772,0"},
      {{"-o0,32768", "pic"}, Want::kParameterError, "-o0,32768"},
      {{"-o0,-32769", "pic"}, Want::kParameterError, "-o0,-32769"},
      {{"-oa,99999", "pic"}, Want::kParameterError, "-oa,99999"},
      {{"-o99999999999999999999999,0", "pic"},
       Want::kParameterError,
       "-o99999999999999999999999,0"},
      {{"-o0,-99999999999999999999999", "pic"},
       Want::kParameterError,
       "-o0,-99999999999999999999999"},
      // Bytes of a Shift_JIS name come back in the message unchanged.
      {{"-z\x88\xa0\x82\xa0"}, Want::kParameterError, "-z\x88\xa0\x82\xa0"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const ScratchDirectory directory;
    const ProgramOutcome outcome = runLeavingInputs(directory, c.arguments, {});
    switch (c.want) {
      case Want::kUsage:
        EXPECT_EQ(outcome.output, bannerBytes() + usageBytes());
        EXPECT_EQ(outcome.status, 1);
        break;
      case Want::kNoFileName:
        // The one message without a line end.
        EXPECT_EQ(outcome.output,
                  bannerBytes() + toShiftJis("ＴＩＦＦファイルが指定されてません。"));
        EXPECT_EQ(outcome.status, 2);
        break;
      case Want::kParameterError:
        EXPECT_EQ(outcome.output, bannerBytes() + parameterError(c.offending));
        EXPECT_EQ(outcome.status, 2);
        break;
    }
    EXPECT_TRUE(directory.entries().empty()) << "no file is opened before the command line is read";
  }
}

// Runs on a TIFF file too short to read, so every run ends at the same refusal right after
// the lines of the set-up, whatever the state of the rest of the converter.
TEST(ReadOriginOption, PrintsTheCorrectionLineOnlyForXNotAMultipleOfFour) {
  struct Case {
    std::vector<std::string> options;
    const char* correction;  // UTF-8, empty when no line is printed
  };
  const Case cases[] = {
      {{"-o"}, ""},
      {{"-o8"}, ""},
      {{"-o6"}, ""},  // no comma: no effect at all
      {{"-o99999"}, ""},
      {{"-o8,4"}, ""},
      {{"-o,4"}, ""},
      {{"-oa,b"}, ""},
      {{"-o-8,4"}, ""},
      {{"-o+8,4"}, ""},
      {{"-o008,4"}, ""},
      {{"-o-32768,32767"}, ""},
      {{"-o6,3"}, "Ｘ軸オフセットが４の倍数ではありません(6)。4に修正しました。\n"},
      {{"-o-6,0"}, "Ｘ軸オフセットが４の倍数ではありません(-6)。-4に修正しました。\n"},
      {{"-o7,0"}, "Ｘ軸オフセットが４の倍数ではありません(7)。4に修正しました。\n"},
      {{"-o-5,0"}, "Ｘ軸オフセットが４の倍数ではありません(-5)。-4に修正しました。\n"},
      {{"-o3,0"}, "Ｘ軸オフセットが４の倍数ではありません(3)。0に修正しました。\n"},
      {{"-o32767,0"}, "Ｘ軸オフセットが４の倍数ではありません(32767)。32764に修正しました。\n"},
      {{"-O 10 ,x"}, "Ｘ軸オフセットが４の倍数ではありません(10)。8に修正しました。\n"},
      {{"/o8,1", "-o9,2"},
       "Ｘ軸オフセットが４の倍数ではありません(9)。8に修正しました。\n"},  // the later one wins
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.options) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const ScratchDirectory directory;
    directory.write("pic.tif", std::string(100, 'I'));
    std::vector<std::string> arguments = c.options;
    arguments.push_back("pic");
    const ProgramOutcome outcome = runLeavingInputs(directory, arguments, {"pic.tif"});
    EXPECT_EQ(outcome.output, bannerBytes() + consoleBytes(c.correction) +
                                  consoleBytes("　ファイル名　：　pic.mag\n"
                                               "　ユーザー名　：　tester\n"
                                               "　コメント　　：　\n"
                                               "ＴＩＦＦファイルが途中で終りました。\n"));
    EXPECT_EQ(outcome.status, 4);
  }
}

// The origin as the MAG header records it: xStart and yStart at offsets 4 and 6 of the
// header, which follows the 32-byte signature block when there is no comment.
TEST(ReadOriginOption, ReachesTheMagHeader) {
  struct Case {
    std::vector<std::string> options;
    std::uint16_t x;
    std::uint16_t y;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{"-o"}, 0, 0},
      {{"-o8"}, 0, 0},
      {{"-o8,4"}, 8, 4},
      {{"-o,4"}, 0, 4},
      {{"-oa,b"}, 0, 0},
      {{"-o-8,4"}, 0xFFF8, 4},
      {{"-o+8,4"}, 8, 4},
      {{"-o008,4"}, 8, 4},
      {{"-o6,3"}, 4, 3},
      {{"-o-6,0"}, 0xFFFC, 0},
      {{"-o8,5", "-o,7"}, 8, 7},
      {{"-o-32768,32767"}, 0x8000, 0x7FFF},
      {{"-o16,-32768"}, 16, 0x8000},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.options) shown += a + " ";
    SCOPED_TRACE(shown);
    const ScratchDirectory directory;
    directory.write("pic.tif", buildTinyTiff(8, 2));
    std::vector<std::string> arguments = c.options;
    arguments.push_back("pic");
    const ProgramOutcome outcome = runLeavingInputs(directory, arguments, {"pic.tif"});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::string mag = directory.read("pic.mag");
    EXPECT_EQ(word16At(mag, 32 + 4), c.x);
    EXPECT_EQ(word16At(mag, 32 + 6), c.y);
    // The end coordinates move with the origin: own width 8, height 2.
    EXPECT_EQ(word16At(mag, 32 + 8), static_cast<std::uint16_t>(c.x + 7));
    EXPECT_EQ(word16At(mag, 32 + 10), static_cast<std::uint16_t>(c.y + 1));
  }
}

TEST(FileNames, AddOrReplaceTheExtensionAsTheBackslashRuleSays) {
  struct Case {
    std::vector<std::string> names;
    const char* tiff;
    const char* mag;
  };
  const Case cases[] = {
      {{"pic"}, "pic.tif", "pic.mag"},
      {{"pic.tif"}, "pic.tif", "pic.mag"},
      {{"pic.tiff"}, "pic.tiff", "pic.mag"},
      {{"pic."}, "pic.", "pic.mag"},
      {{"pics.old\\cat"}, "pics.old\\cat.tif", "pics.old\\cat.mag"},
      {{"..\\pic"}, "..\\pic.tif", "..\\pic.mag"},
      {{".pic"}, ".pic.tif", ".pic.mag"},
      {{"pic", "out"}, "pic.tif", "out.mag"},
      {{"pic", "out.dat"}, "pic.tif", "out.dat"},
      {{"pic.bmp", "out"}, "pic.bmp", "out.mag"},
      {{"a.b.c"}, "a.b.c", "a.b.mag"},            // the last dot counts
      {{"dir\\.pic"}, "dir\\.pic", "dir\\.mag"},  // a dot right after a backslash is not at 0
      {{"c:pic"}, "c:pic.tif", "c:pic.mag"},
      // 0x95 0x5C is one double-byte character, but its second byte still counts as a
      // backslash, so the dot before it is no extension.
      {{"a.b\x95\x5C"}, "a.b\x95\x5C.tif", "a.b\x95\x5C.mag"},
      {{"pic", "dir\\out.x\\name"}, "pic.tif", "dir\\out.x\\name.mag"},
      // '/' separates folders here as the backslash does.
      {{"../pic"}, "../pic.tif", "../pic.mag"},
      {{"photos.old/cat"}, "photos.old/cat.tif", "photos.old/cat.mag"},
      {{"photos/cat.tif", "out.d/name"}, "photos/cat.tif", "out.d/name.mag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front() + (c.names.size() > 1 ? " " + c.names[1] : std::string()));
    const FileNames names = buildFileNames(c.names);
    EXPECT_EQ(names.tiff, c.tiff);
    EXPECT_EQ(names.mag, c.mag);
  }
}

TEST(FileNames, ExtensionDotIsTheLastDotAfterTheLastSeparator) {
  struct Case {
    const char* name;
    std::size_t dot;
  };
  const Case cases[] = {
      {"", 0},        {"pic", 0},    {".pic", 0},        {"pic.", 3},
      {"a.b.c", 3},   {"a.b\\c", 0}, {"a\\b.c", 3},      {"\\.c", 1},
      {"..\\pic", 0}, {"x.y\\.", 4}, {"a.b\x95\x5C", 0}, {"\x95\x5C.c", 2},
      {"../pic", 0},  {"a.b/c", 0},  {"a/b.c", 3},       {"/.c", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extensionDot(c.name), c.dot);
  }
}

// On disk: the MAG file lands under the name built above, next to the TIFF file, and no
// other file appears.
TEST(FileNames, CreateExactlyTheTwoFilesOnDisk) {
  struct Case {
    std::vector<std::string> arguments;
    std::string tiff;
    std::string mag;
  };
  const Case cases[] = {
      {{"pic"}, "pic.tif", "pic.mag"},
      {{"pic.tif"}, "pic.tif", "pic.mag"},
      {{"pic.tiff"}, "pic.tiff", "pic.mag"},
      {{"pic."}, "pic.", "pic.mag"},
      {{".pic"}, ".pic.tif", ".pic.mag"},
      {{"pic", "out"}, "pic.tif", "out.mag"},
      {{"pic", "out.dat"}, "pic.tif", "out.dat"},
      {{"out.dat", "-i", "pic"}, "out.dat", "pic.mag"},  // options between names change nothing
      {{"pic.bmp", "out"}, "pic.bmp", "out.mag"},
      {{"100%d%s"}, "100%d%s.tif", "100%d%s.mag"},  // a name is printed, never used as a format
      // Names of any length are taken whole.
      {{std::string(200, 'p')}, std::string(200, 'p') + ".tif", std::string(200, 'p') + ".mag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tiff.substr(0, 20));
    const ScratchDirectory directory;
    directory.write(c.tiff, buildTinyTiff());
    const ProgramOutcome outcome = runLeavingInputs(directory, c.arguments, {c.tiff});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    std::vector<std::string> expected{c.tiff, c.mag};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory.entries(), expected) << "the two files, and no temporary file left";
    // The file name line names the MAG file, not the TIFF file.
    EXPECT_NE(outcome.output.find(consoleBytes("　ファイル名　：　") + c.mag + "\r\n"),
              std::string::npos);
  }
}

TEST(DetailListingOption, IsSwitchedOnByAnyIOption) {
  struct Case {
    std::vector<std::string> arguments;
    bool listing;
  };
  const Case cases[] = {
      {{"pic"}, false},
      {{"-ifoo", "pic"}, true},
      {{"/I", "pic"}, true},
      {{"pic", "-i"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ScratchDirectory directory;
    directory.write("pic.tif", buildTinyTiff(8, 2));
    const ProgramOutcome outcome = runLeavingInputs(directory, c.arguments, {"pic.tif"});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    const std::string widthEntry = toShiftJis("ImageWidth                SHORT     ");
    EXPECT_EQ(outcome.output.find(widthEntry) != std::string::npos, c.listing);
    EXPECT_EQ(outcome.output.find(consoleBytes("２５６色パレットあり\n")) != std::string::npos,
              c.listing);
    EXPECT_EQ(outcome.output.find(consoleBytes(
                  "設定パレット 255 = ( R : 255 , G :   0 , B : 127 )\n")) != std::string::npos,
              c.listing);
  }
}

}  // namespace
}  // namespace veldrin

namespace veldrin::end_to_end {
namespace {

// On this system paths start with '/' and folders are joined by '/': an absolute path is a
// file name, not an option, and the MAG file lands in the picture's own folder.
TEST(FileNames, AbsolutePathsAndDottedFoldersKeepThePicturesFolder) {
  const ScratchDirectory directory;
  ::mkdir(directory.pathOf("photos.old").c_str(), 0755);
  directory.write("photos.old/cat.tif", buildTinyTiff(8, 2));
  const std::string absolute = directory.pathOf("photos.old/cat");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{absolute}, std::vector<std::string>{"photos.old/cat"}}) {
    SCOPED_TRACE(arguments.front());
    const ProgramOutcome outcome = runLeavingInputs(directory, arguments, {"photos.old/cat.tif"});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(directory.exists("photos.old/cat.mag"));
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"photos.old"});
  }
}

}  // namespace
}  // namespace veldrin::end_to_end
