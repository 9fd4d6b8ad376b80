#include "encoder/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/bands/band_encoder.h"
#include "platform/processor.h"
#include "support/mag_conversion.h"
#include "tiff/image_data.h"

namespace veldrin {
namespace {

using test::consoleBytes;
using test::convertToMag;
using test::MagPicture;

std::string progressLines(int lines) {
  std::string text;
  for (int y = 0; y < lines; ++y) {
    char line[64];
    std::snprintf(line, sizeof line, "（%4d）ＬＩＮＥ生成中。\r", y);
    text += line;
  }
  return text;
}

TEST(EncodeImage, PrintsBothPassesWithOneProgressLinePerLine) {
  const std::vector<unsigned char> pixels(4 * 2, 5);
  const ImageInfo info = test::imageInfoFor(4, 2);
  ImageStore store = allocateImageStore(info.geometry());
  MagHeader header;
  MemoryInput input(pixels);
  ImageData data(input, info);
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  encodeImage(data, info.geometry(), console, store, header);
  EXPECT_EQ(sink.text, consoleBytes("フラグＢを生成しています。\n"
                                    "（   0）ＬＩＮＥ生成中。\r"
                                    "（   1）ＬＩＮＥ生成中。\r"
                                    "\nフラグＡを生成しています。\n"));
  EXPECT_EQ(header.pixelDataSize, 2u);
  EXPECT_EQ(header.flagBSize, 2u);  // 0x01, then 0x40 below it
}

TEST(EncodeImage, ImageDataThatEndEarlyStopAfterThatLinesProgressLine) {
  struct Case {
    int width;
    int height;
    std::size_t missing;  // bytes cut off the end of the image data
    int linesBegun;       // progress lines printed before the failure
  };
  const Case cases[] = {
      {8, 3, 1, 3},   // one byte short: the last unit's read comes up short
      {8, 3, 8, 3},   // the whole last line is missing
      {8, 3, 9, 2},   // one byte into the line before
      {6, 2, 1, 2},   // 4k + 2: the padded unit reads nothing, the one before is short
      {8, 3, 24, 1},  // no image data at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " less " << c.missing);
    MagPicture picture{c.width, c.height, {}, {}};
    picture.pixels.assign(static_cast<std::size_t>(c.width * c.height) - c.missing, 3);
    const test::MagConversion result = convertToMag(picture);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(*result.failure, Message::kImageDataEndedEarly);
    EXPECT_EQ(messageText(*result.failure).status, ExitStatus::kWriteFailed);
    EXPECT_EQ(result.console, consoleBytes("フラグＢを生成しています。\n") +
                                  consoleBytes(progressLines(c.linesBegun)) +
                                  consoleBytes("ＴＩＦＦファイルが途中で終りました。\n"));
    EXPECT_TRUE(result.file.empty());  // nothing reaches the MAG file
  }
}

TEST(EncodeImage, PixelDataFillWholeChunksAndOpenTheNextAtOnce) {
  struct Case {
    std::size_t units;
    std::size_t chunkIndex;
    std::size_t chunkFill;
  };
  const Case cases[] = {
      {14999, 0, 29998},
      {15000, 1, 0},  // chunk 0 full, chunk 1 open and empty
      {15001, 1, 2},
      {30000, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " units stored");
    const MagPicture picture = test::pictureStoringUnits(200, 310, c.units);
    const test::MagConversion result = convertToMag(picture);
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(result.header.pixelDataSize, 2 * c.units);
    const auto chunks = result.store.chunks();
    ASSERT_EQ(chunks.size(), c.chunkIndex + 1);
    EXPECT_EQ(chunks.back().size(), c.chunkFill);
    // The pixel data end the file: exactly the stored units, in reading order.
    ASSERT_EQ(result.file.size(), 32 + result.header.pixelDataOffset + 2 * c.units);
    const auto data = result.file.end() - static_cast<std::ptrdiff_t>(2 * c.units);
    EXPECT_TRUE(std::equal(data, result.file.end(), picture.pixels.begin()));
  }
}

TEST(EncoderThreads, SmallAndShortPicturesStayOnOneThread) {
  // Whatever the processors: the 640 x 400 screen, a picture under a megabyte of pixels,
  // and ones of more but too few lines for two bands of 512.
  struct Case {
    int width;
    int height;
  };
  for (const Case c :
       {Case{640, 400}, Case{2048, 500}, Case{2048, 511}, Case{1024, 1023}, Case{2048, 1023}}) {
    for (const unsigned processors : {1u, 4u, 15u, 64u}) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " on " << processors);
      EXPECT_EQ(encoderThreads(encoderGeometry(test::imageInfoFor(c.width, c.height).geometry()),
                               processors),
                1u);
    }
  }
}

TEST(EncoderThreads, ALargePictureTakesAThreadAProcessorUpToEight) {
  const EncoderGeometry big = encoderGeometry(test::imageInfoFor(2048, 8192).geometry());
  struct Case {
    unsigned processors;
    unsigned threads;
  };
  const Case cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 5}, {8, 8}, {15, 8}, {64, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.processors << " processors");
    EXPECT_EQ(encoderThreads(big, c.processors), c.threads);
  }
  // And no more than one for each 512 lines.
  EXPECT_EQ(encoderThreads(encoderGeometry(test::imageInfoFor(2048, 1536).geometry()), 15), 3u);
}

}  // namespace
}  // namespace veldrin
