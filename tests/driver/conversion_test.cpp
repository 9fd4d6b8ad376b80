// Whole conversions end to end: what a complete run prints, the MAG file it leaves, and the
// failures of the conversion proper (image data that end early, a medium that fills up).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "mag/mag_decoder.h"
#include "platform/console.h"
#include "support/end_to_end.h"

namespace veldrin {
namespace {

using namespace end_to_end;

std::string progressLines(int height) {
  std::string lines;
  for (int y = 0; y < height; ++y) {
    char line[64];
    std::snprintf(line, sizeof line, "%4d", y);
    lines += toShiftJis("（") + line + toShiftJis("）ＬＩＮＥ生成中。") + "\r";
  }
  return lines;
}

// The console bytes of a run up to the progress lines of the encoder.
std::string linesBeforeEncoding(int width, int height) {
  return bannerBytes() +
         consoleBytes(
             "　ファイル名　：　pic.mag\n"
             "　ユーザー名　：　tester\n"
             "　コメント　　：　\n") +
         consoleBytes("　画面サイズ　：  " + std::to_string(width) + " - " +
                      std::to_string(height) + "\n") +
         consoleBytes("フラグＢを生成しています。\n");
}

std::string completeRun(int width, int height) {
  return linesBeforeEncoding(width, height) + progressLines(height) +
         consoleBytes("\nフラグＡを生成しています。\n") +
         consoleBytes("ＭＡＧファイルを生成しています。\n");
}

TEST(Conversion, ACompleteRunPrintsEveryStageAndEndsWithStatusZero) {
  struct Case {
    int width;
    int height;
  };
  const Case cases[] = {{8, 2}, {6, 3}, {640, 20}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const ScratchDirectory directory;
    directory.write("pic.tif", buildTinyTiff(c.width, c.height));
    const ProgramOutcome outcome = runLeavingInputs(directory, {"pic"}, {"pic.tif"});
    // The screen size shows the image's own width, not the padded one.
    EXPECT_EQ(outcome.output, completeRun(c.width, c.height));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.mag", "pic.tif"}));
  }
}

// One run spelled out in full, converted by the system's iconv rather than the program's
// table: every line in its order, the progress lines joined by bare carriage returns.
TEST(Conversion, ASmallRunPrintsExactlyTheseBytes) {
  const ScratchDirectory directory;
  directory.write("pic.tif", buildTinyTiff(6, 3));
  const ProgramOutcome outcome =
      runLeavingInputs(directory, {"-o6,3", "-cHi", "pic", "-uABCDEFGHIJKLMNOPQRST"}, {"pic.tif"});
  EXPECT_EQ(outcome.output,
            withCrLf(iconvToCp932("TIFF to MAG file converter Ver 1.05\n"
                                  "Ｘ軸オフセットが４の倍数ではありません(6)。4に修正しました。\n"
                                  "　ファイル名　：　pic.mag\n"
                                  "　ユーザー名　：　ABCDEFGHIJKLMNOPQRST\n"
                                  "　コメント　　：　Hi\n"
                                  "　ユーザー名が長すぎるので，先頭の１８文字を使用します。\n"
                                  "　画面サイズ　：  6 - 3\n"
                                  "フラグＢを生成しています。\n"
                                  "（   0）ＬＩＮＥ生成中。\r"
                                  "（   1）ＬＩＮＥ生成中。\r"
                                  "（   2）ＬＩＮＥ生成中。\r"
                                  "\nフラグＡを生成しています。\n"
                                  "ＭＡＧファイルを生成しています。\n")));
  EXPECT_EQ(outcome.status, 0);
  const std::string mag = directory.read("pic.mag");
  ASSERT_GE(mag.size(), 35u + 32u);
  EXPECT_EQ(mag.substr(0, 35), "MAKI02  ZOLT ABCDEFGHIJKLMNOPQR Hi\x1A");
  EXPECT_EQ(word16At(mag, 35 + 4), 4) << "x origin after the correction";
  EXPECT_EQ(word16At(mag, 35 + 6), 3);
  EXPECT_EQ(word16At(mag, 35 + 8), 4 + 6 - 1) << "x end from the image's own width";
  EXPECT_EQ(word16At(mag, 35 + 10), 3 + 3 - 1);
}

// An 8 x 2 image of one colour is the smallest complete file: 840 bytes.
TEST(Conversion, WritesTheWholeMagFileOfAOneColourImage) {
  const ScratchDirectory directory;
  directory.write("pic.tif", buildTinyTiff(8, 2));
  ASSERT_EQ(runLeavingInputs(directory, {"pic"}, {"pic.tif"}).status, 0);
  const std::string mag = directory.read("pic.mag");
  ASSERT_EQ(mag.size(), 840u);
  EXPECT_EQ(mag.substr(0, 32), "MAKI02  ZOLT tester            \x1A");
  const unsigned char header[32] = {0, 0,    0,    0x80, 0, 0,    0,    0, 7, 0, 1,
                                    0, 0x20, 0x03, 0,    0, 0x22, 0x03, 0, 0, 3, 0,
                                    0, 0,    0x26, 0x03, 0, 0,    2,    0, 0, 0};
  EXPECT_EQ(mag.substr(32, 32), std::string(reinterpret_cast<const char*>(header), 32));
  // Palette entry n as green, red, blue: the colour map holds (n, 255 - n, n / 2).
  for (int n = 0; n < 256; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(static_cast<unsigned char>(mag[64 + 3 * n]), 255 - n);
    EXPECT_EQ(static_cast<unsigned char>(mag[64 + 3 * n + 1]), n);
    EXPECT_EQ(static_cast<unsigned char>(mag[64 + 3 * n + 2]), n / 2);
  }
  EXPECT_EQ(mag.substr(832), std::string("\xE0\x00\x01\x11\x40\x00\x07\x07", 8));
}

// The converted file decodes to the pixels and colours of the TIFF file, over its own
// width (the padded columns left out).
TEST(Conversion, TheMagFileDecodesToTheTiffPixels) {
  struct Case {
    int width;
    int height;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {100, 20, {}},
      {102, 19, {"-o8,5", "-cnoise"}},
      {6, 1, {}},
      {256, 256, {}},  // pixel data across several chunks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const ScratchDirectory directory;
    const std::vector<unsigned char> pixels =
        noisePixels(c.width, c.height, static_cast<unsigned>(c.width));
    directory.write("pic.tif", buildTinyTiff(c.width, c.height, pixels));
    std::vector<std::string> arguments = c.options;
    arguments.push_back("pic");
    ASSERT_EQ(runLeavingInputs(directory, arguments, {"pic.tif"}).status, 0);
    const std::string mag = directory.read("pic.mag");
    const auto decoded =
        decodeMag(std::span(reinterpret_cast<const unsigned char*>(mag.data()), mag.size()));
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
    const DecodedMag& image = std::get<DecodedMag>(decoded);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(firstDifference(image.pixels, pixels, c.width), "");
    for (int n = 0; n < 256; ++n) {
      const std::array<std::uint8_t, 3> want = {static_cast<std::uint8_t>(n),
                                                static_cast<std::uint8_t>(255 - n),
                                                static_cast<std::uint8_t>(n / 2)};
      EXPECT_EQ(image.palette[static_cast<std::size_t>(n)], want) << "palette entry " << n;
    }
  }
}

TEST(Conversion, ImageDataThatEndEarlyEndWithStatusOneAndNoMagFile) {
  struct Case {
    int width;
    int height;
    std::size_t missing;
  };
  const Case cases[] = {{8, 2, 1}, {100, 20, 1}, {100, 20, 100}, {640, 3, 640 * 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " less " +
                 std::to_string(c.missing));
    const ScratchDirectory directory;
    directory.write("pic.tif", buildTinyTiff(c.width, c.height, {}, c.missing));
    const ProgramOutcome outcome = runLeavingInputs(directory, {"pic"}, {"pic.tif"});
    // The line that comes up short is the last one whose progress line is printed.
    const int lastLine = (c.width * c.height - static_cast<int>(c.missing)) / c.width;
    EXPECT_EQ(outcome.output, linesBeforeEncoding(c.width, c.height) + progressLines(lastLine + 1) +
                                  consoleBytes("ＴＩＦＦファイルが途中で終りました。\n"));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.tif"}))
        << "an unfinished MAG file is no file";
  }
}

// A MAG path that leads to /dev/full: every byte handed on to it fails, and the failure is a
// numbered write failure whether it shows while the data are written or only when the last
// buffered bytes go out.
TEST(Conversion, AFullMediumShowsAsAWriteFailure) {
  struct Case {
    const char* situation;
    int width;
    int height;
    std::string tail;  // what the run prints after the writer's progress line
    int status;
  };
  const Case cases[] = {
      // Pixel data far beyond one buffer: the failure shows while they are written.
      {"large image", 256, 256, consoleBytes("ＭＡＧファイルの書き込みに失敗しました(9-1)．\n"), 1},
      // Everything fits in the buffer: the last write step passes it on and finds out.
      {"tiny image", 8, 2, consoleBytes("ＭＡＧファイルの書き込みに失敗しました(9-1)．\n"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write("pic.tif", buildTinyTiff(c.width, c.height, noisePixels(c.width, c.height, 7)));
    ASSERT_EQ(::symlink("/dev/full", directory.pathOf("pic.mag").c_str()), 0);
    const ProgramOutcome outcome = runLeavingInputs(directory, {"pic"}, {"pic.tif"});
    EXPECT_EQ(outcome.output, completeRun(c.width, c.height) + c.tail);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.mag", "pic.tif"}))
        << "the MAG file stays";
  }
}

}  // namespace
}  // namespace veldrin
