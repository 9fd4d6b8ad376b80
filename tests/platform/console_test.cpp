/*
 * Checks what the console puts out byte for byte, using a sink that collects the output in a
 * string. Fixed texts are UTF-8 in the source and leave as Shift_JIS or UTF-8 according to the
 * console's encoding, while arguments and ready-made text keep their bytes; a line feed becomes CR
 * LF either way. Further tests compare the Shift_JIS conversion of the program's texts with iconv
 * and cover the choice of encoding from the terminal and the locale variables.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/messages.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

// The line feed inside the argument is expanded as well, so the conversion has to reach the
// formatted text and not the format alone.
TEST(Console, WritesLineFeedsAsCrLfAndKeepsBareCarriageReturns) {
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  console.print("a\nb\r%s\n", "x\ny");
  EXPECT_EQ(sink.text, "a\r\nb\rx\r\ny\r\n");
}

TEST(Console, PassesArgumentsThroughByteForByteInEitherEncoding) {
  struct Case {
    ConsoleEncoding encoding;
    std::string want;
  };
  // A Shift_JIS name whose second byte is a backslash, a '%' that must not be formatted
  // again, and a number.
  const Case cases[] = {
      {ConsoleEncoding::kShiftJis,
       toShiftJis("名：") + "\x95\x5C%d|-12|" + toShiftJis("中") + "\r"},
      {ConsoleEncoding::kUtf8, "名：\x95\x5C%d|-12|中\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    StringSink sink;
    Console console(sink, c.encoding);
    console.print("名：%s|%d|中\r", "\x95\x5C%d", -12);
    EXPECT_EQ(sink.text, c.want);
  }
}

TEST(Console, KeepsTheFixedTextsInUtf8ForAUtf8Terminal) {
  StringSink sink;
  Console console(sink, ConsoleEncoding::kUtf8);
  console.print("　画面サイズ　：  %d - %d\n", 640, 400);
  console.print("（%4d）ＬＩＮＥ生成中。\r", 7);
  EXPECT_EQ(sink.text, "　画面サイズ　：  640 - 400\r\n（   7）ＬＩＮＥ生成中。\r");
}

// A text of 100000 bytes must not be cut by a buffer of fixed size, and an empty one must add
// nothing.
TEST(Console, PrintsLongTextsWhole) {
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  const std::string name(100000, 'n');
  console.print("%s\n", name.c_str());
  console.print("%s", "");
  EXPECT_EQ(sink.text, name + "\r\n");
}

// Two kinds of failure are mixed here: characters that code page 932 lacks, and bytes that are not
// UTF-8, namely a sequence cut after two of its three bytes and a continuation byte on its own.
TEST(ShiftJis, RefusesTextsWithoutACodePage932Form) {
  for (const char* text : {"€", "😀", "\xE3\x81", "\x80", "é"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(toShiftJis(text), std::invalid_argument);
  }
}

// Every fixed text of the program, converted by the program's table and by the system's
// iconv, in one run of iconv: the texts joined by a byte that no text holds.
void expectSameAsIconv(const std::vector<std::string>& texts) {
  // The separator converts to itself, and the second byte of a double-byte character is 0x40 or
  // above, so the search below cannot stop inside a character.
  const char separator = '\x01';
  std::string joined;
  for (const std::string& text : texts) joined += text + separator;
  const std::string converted = iconvToCp932(joined);
  std::size_t start = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::size_t end = converted.find(separator, start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(toShiftJis(text), converted.substr(start, end - start));
    start = end + 1;
  }
  // After the last text, start lies just past its separator, so equality shows that iconv returned
  // nothing more.
  EXPECT_EQ(start, converted.size());
}

TEST(ShiftJis, EveryMessageMatchesIconv) {
  std::vector<std::string> texts;
  // The loop needs the messages numbered without gaps from 0 and stops at kWrite9_1; one placed
  // after it would go unchecked.
  for (int m = 0; m <= static_cast<int>(Message::kWrite9_1); ++m) {
    texts.emplace_back(messageText(static_cast<Message>(m)).text);
  }
  expectSameAsIconv(texts);
}

TEST(ShiftJis, EveryOtherFixedTextMatchesIconv) {
  expectSameAsIconv({
      // The run's own lines.
      "TIFF to MAG file converter Ver 1.05\n",
      "使用法 : VELDRIN [options] TIFF-file [MAG-file]\n",
      "options: -o[x,y] 　　　　= 読み込み基点座標  \n",
      "         -uユーザー名　　　　　　　　　　　　\n",
      "　　　　 -cコメント　　　　　　　　　　　　　\n",
      "         -i              = 詳細情報表示\n",
      "Ｘ軸オフセットが４の倍数ではありません(%d)。",
      "%dに修正しました。\n",
      "　ファイル名　：　%s\n",
      "　ユーザー名　：　%s\n",
      "　ユーザー名　：　>謎<\n",
      ">謎<",
      "　コメント　　：　%s\n",
      "　ユーザー名が長すぎるので，先頭の１８文字を使用します。\n",
      "　画面サイズ　：  %d - %d\n",
      // The detail listing.
      "２５６色パレットあり\n",
      "２５６色パレットなし\n",
      "設定パレット %3d = ( R : %3d , G : %3d , B : %3d )\n",
      "(%.4X)                    ",
      " %4d %8X\n",
      "Unknowen  ",
      // The encoder's and the writer's progress lines.
      "フラグＢを生成しています。\n",
      "（%4d）ＬＩＮＥ生成中。\r",
      "\nフラグＡを生成しています。\n",
      "ＭＡＧファイルを生成しています。\n",
  });
}

// LC_ALL comes before LC_CTYPE and LC_CTYPE before LANG; the first that is set and not empty
// decides alone. So LC_ALL=C gives Shift_JIS although both others name UTF-8. Names are matched
// whole, and neither LC_MESSAGES nor LANGUAGE counts.
TEST(ConsoleEncoding, IsUtf8OnlyOnATerminalWhoseLocaleNamesUtf8) {
  struct Case {
    bool terminal;
    std::vector<const char*> environment;
    ConsoleEncoding want;
  };
  const Case cases[] = {
      {true, {"LANG=C.UTF-8"}, ConsoleEncoding::kUtf8},
      {false, {"LANG=C.UTF-8"}, ConsoleEncoding::kShiftJis},  // redirected: always Shift_JIS
      {false, {"LC_ALL=en_US.UTF-8"}, ConsoleEncoding::kShiftJis},
      {true, {"LANG=ja_JP.utf8"}, ConsoleEncoding::kUtf8},
      {true, {"LANG=ja_JP.SJIS"}, ConsoleEncoding::kShiftJis},
      {true, {"LANG=C"}, ConsoleEncoding::kShiftJis},
      {true, {}, ConsoleEncoding::kShiftJis},
      {true, {"LC_ALL=C", "LC_CTYPE=C.UTF-8", "LANG=C.UTF-8"}, ConsoleEncoding::kShiftJis},
      {true,
       {"LANG=C.UTF-8", "LC_ALL=C"},
       ConsoleEncoding::kShiftJis},  // order of entries does not matter
      {true, {"LC_CTYPE=C.UTF-8", "LANG=C"}, ConsoleEncoding::kUtf8},
      {true, {"LC_CTYPE=C", "LANG=C.UTF-8"}, ConsoleEncoding::kShiftJis},
      {true,
       {"LC_ALL=", "LC_CTYPE=", "LANG=en_GB.UTF-8"},
       ConsoleEncoding::kUtf8},  // empty counts as unset
      {true,
       {"LC_ALLX=C.UTF-8", "XLANG=C.UTF-8", "LC_MESSAGES=C.UTF-8"},
       ConsoleEncoding::kShiftJis},
      {true, {"LANGUAGE=C.UTF-8"}, ConsoleEncoding::kShiftJis},
  };
  for (const Case& c : cases) {
    std::string shown = c.terminal ? "terminal" : "file";
    for (const char* entry : c.environment) shown += std::string(" ") + entry;
    SCOPED_TRACE(shown);
    const Environment environment(c.environment.begin(), c.environment.end());
    EXPECT_EQ(chooseConsoleEncoding(c.terminal, environment), c.want);
  }
}

}  // namespace
}  // namespace veldrin

namespace veldrin {
namespace {

// Text formatted by its caller goes out untouched in either encoding, but for line feeds.
TEST(Console, WritesEncodedTextAsItIsButForLineFeeds) {
  for (const ConsoleEncoding encoding : {ConsoleEncoding::kShiftJis, ConsoleEncoding::kUtf8}) {
    StringSink sink;
    Console console(sink, encoding);
    // The lengths are spelled out: 9 bytes go in and 10 come out, the one more being the carriage
    // return before the line feed. The %d stays, as this call does no formatting.
    console.writeEncoded(std::string("\x81\x69 %d\r\x82\x4F\n", 9));
    EXPECT_EQ(sink.text, std::string("\x81\x69 %d\r\x82\x4F\r\n", 10));
  }
}

}  // namespace
}  // namespace veldrin
