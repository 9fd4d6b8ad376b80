// What a user sees of the converter's texts: the banner, the usage text, one channel for
// everything, CR LF line ends, and the UTF-8 texts of a modern terminal.

#include "core/messages.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/end_to_end.h"

namespace veldrin {
namespace {

using namespace end_to_end;

// The usage text as typed here, line by line with the spacing a user counts on.
const char* const kUsageUtf8 =
    "使用法 : VELDRIN [options] TIFF-file [MAG-file]\n"
    "options: -o[x,y] 　　　　= 読み込み基点座標  \n"
    "         -uユーザー名　　　　　　　　　　　　\n"
    "　　　　 -cコメント　　　　　　　　　　　　　\n"
    "         -i              = 詳細情報表示\n";

TEST(Texts, BannerAndUsageAreTheExactShiftJisBytes) {
  const ScratchDirectory directory;
  const ProgramOutcome outcome = runLeavingInputs(directory, {}, {});
  // Converted by the system's iconv, independently of the program's own table.
  EXPECT_EQ(
      outcome.output,
      withCrLf(iconvToCp932(std::string("TIFF to MAG file converter Ver 1.05\n") + kUsageUtf8)));
  EXPECT_EQ(outcome.status, 1);
}

TEST(Texts, UsageLinesKeepTheirBlanksAndIdeographicSpaces) {
  const ScratchDirectory directory;
  const std::string output = runLeavingInputs(directory, {"-?"}, {}).output;
  // Counted in bytes: an ASCII blank is 0x20, an ideographic space 0x81 0x40.
  const std::string ideographic = "\x81\x40";
  auto repeat = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  EXPECT_NE(
      output.find("\r\n" + toShiftJis("使用法") + " : VELDRIN [options] TIFF-file [MAG-file]\r\n"),
      std::string::npos);
  EXPECT_NE(output.find("\r\noptions: -o[x,y] " + repeat(ideographic, 4) + "= " +
                        toShiftJis("読み込み基点座標") + "  \r\n"),
            std::string::npos);
  EXPECT_NE(output.find("\r\n" + std::string(9, ' ') + "-u" + toShiftJis("ユーザー名") +
                        repeat(ideographic, 12) + "\r\n"),
            std::string::npos);
  EXPECT_NE(output.find("\r\n" + repeat(ideographic, 4) + " -c" + toShiftJis("コメント") +
                        repeat(ideographic, 13) + "\r\n"),
            std::string::npos);
  EXPECT_NE(output.find("\r\n" + std::string(9, ' ') + "-i" + std::string(14, ' ') + "= " +
                        toShiftJis("詳細情報表示") + "\r\n"),
            std::string::npos);
}

// Every line of every run ends in CR LF, and nothing goes to the error stream (checked by
// runLeavingInputs); the no-file-name message alone has no line end.
TEST(Texts, EveryLineFeedGoesOutAsCrLf) {
  struct Case {
    std::vector<std::string> arguments;
    bool tiff;
  };
  const Case cases[] = {
      {{}, false},
      {{"-x"}, false},
      {{"-i"}, false},
      {{"pic"}, false},
      {{"-o6,3", "-uBob", "-cHi", "pic"}, true},
      {{"-i", "pic"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments.front());
    const ScratchDirectory directory;
    std::vector<std::string> inputs;
    if (c.tiff) {
      directory.write("pic.tif", buildTinyTiff(12, 3));
      inputs.push_back("pic.tif");
    }
    const std::string output = runLeavingInputs(directory, c.arguments, inputs).output;
    ASSERT_FALSE(output.empty());
    for (std::size_t i = output.find('\n'); i != std::string::npos; i = output.find('\n', i + 1)) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(output[i - 1], '\r') << "bare line feed at byte " << i;
    }
    const bool noFileName = c.arguments.size() == 1 && c.arguments.front() == "-i";
    EXPECT_EQ(output.substr(output.size() - 2) == "\r\n", !noFileName);
  }
}

TEST(Texts, AUtf8TerminalShowsTheTextsInUtf8AndNamesUnchanged) {
  struct Case {
    const char* situation;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    OutputChannel channel;
    std::string want;
  };
  const std::string sjisName = "\x88\xa0\x82\xa0";  // a name typed in Shift_JIS
  const std::string utf8Usage =
      withCrLf(std::string("TIFF to MAG file converter Ver 1.05\n") + kUsageUtf8);
  const Case cases[] = {
      {"UTF-8 terminal", {"LANG=C.UTF-8"}, {}, OutputChannel::kTerminal, utf8Usage},
      {"utf8 spelled differently", {"LC_ALL=ja_JP.utf8"}, {}, OutputChannel::kTerminal, utf8Usage},
      {"LC_CTYPE before LANG",
       {"LC_CTYPE=en_US.UTF-8", "LANG=C"},
       {},
       OutputChannel::kTerminal,
       utf8Usage},
      {"LC_ALL before the others",
       {"LC_ALL=C", "LC_CTYPE=en_US.UTF-8"},
       {},
       OutputChannel::kTerminal,
       bannerBytes() + consoleBytes(kUsageUtf8)},
      {"terminal without a locale",
       {},
       {},
       OutputChannel::kTerminal,
       bannerBytes() + consoleBytes(kUsageUtf8)},
      {"Shift_JIS terminal",
       {"LANG=ja_JP.SJIS"},
       {},
       OutputChannel::kTerminal,
       bannerBytes() + consoleBytes(kUsageUtf8)},
      {"redirected output of a UTF-8 locale",
       {"LANG=C.UTF-8"},
       {},
       OutputChannel::kFile,
       bannerBytes() + consoleBytes(kUsageUtf8)},
      {"argument bytes pass unchanged",
       {"LANG=C.UTF-8"},
       {"-z" + sjisName},
       OutputChannel::kTerminal,
       withCrLf("TIFF to MAG file converter Ver 1.05\nパラメタ（-z" + sjisName +
                "）の指定が間違っています。\n")},
      {"no line end on a terminal either",
       {"LANG=C.UTF-8"},
       {"-i"},
       OutputChannel::kTerminal,
       "TIFF to MAG file converter Ver 1.05\r\nＴＩＦＦファイルが指定されてません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    const ProgramOutcome outcome = runVeldrin(directory, c.arguments, c.environment, c.channel);
    EXPECT_EQ(outcome.output, c.want);
    EXPECT_EQ(outcome.errors, "");
  }
}

}  // namespace
}  // namespace veldrin
