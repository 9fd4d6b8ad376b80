#include "encoder/flag_a_pass.h"

#include <gtest/gtest.h>

#include <vector>

#include "encoder/geometry.h"
#include "support/mag_conversion.h"

namespace veldrin {
namespace {

// Runs the flag A pass over raw flags given line by line (W / 4 bytes each).
struct Packed {
  std::vector<unsigned char> flagA;  // the whole flag A buffer afterwards
  std::size_t flagACount = 0;
  std::vector<unsigned char> flagB;  // the whole flag B buffer afterwards
  std::uint32_t flagBSize = 0;
  std::string console;
};

Packed pack(int width, const std::vector<std::vector<unsigned char>>& rawLines) {
  const ImageInfo info = test::imageInfoFor(width, static_cast<int>(rawLines.size()));
  ImageStore store = allocateImageStore(info.geometry());
  MagHeader header;
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  FlagAPass pass(encoderGeometry(info.geometry()), store, availableLineKernels().back());
  for (const auto& line : rawLines) pass.addLine(line.data());
  pass.finish(console, header);
  return {{store.flagA.begin(), store.flagA.end()},
          store.flagACount,
          {store.flagB.begin(), store.flagB.end()},
          header.flagBSize,
          sink.text};
}

std::vector<unsigned char> head(const std::vector<unsigned char>& bytes, std::size_t count) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST(FlagAPass, PacksTheOneColourImage) {
  const Packed packed = pack(8, {{0x01, 0x11}, {0x41, 0x11}});
  EXPECT_EQ(head(packed.flagA, 2), (std::vector<unsigned char>{0xE0, 0x00}));
  EXPECT_EQ(packed.flagACount, 0u);
  EXPECT_EQ(packed.flagBSize, 3u);
  // The last result (0) was written behind the packed bytes.
  EXPECT_EQ(head(packed.flagB, 4), (std::vector<unsigned char>{0x01, 0x11, 0x40, 0x00}));
  EXPECT_EQ(packed.console, test::consoleBytes("\nフラグＡを生成しています。\n"));
}

TEST(FlagAPass, BitsRunOnAcrossLines) {
  // W = 20: five flag bytes a line. Line 0 takes bits 7 to 3 of byte 0, line 1 bits 2 to
  // 0 of byte 0 and bits 7 and 6 of byte 1.
  const Packed packed = pack(20, {{1, 0, 1, 0, 1}, {3, 0, 1, 0, 0}});
  // Line 0: 1 0 1 0 1, line 1 (XOR with line 0): 2 0 0 0 1.
  EXPECT_EQ(head(packed.flagA, 3), (std::vector<unsigned char>{0xAC, 0x40, 0x00}));
  EXPECT_EQ(packed.flagACount, 1u);
  EXPECT_EQ(packed.flagBSize, 5u);
  // Behind the packed bytes lies the raw flag byte of index 5 (line 1's first), which no
  // packed byte reached.
  EXPECT_EQ(head(packed.flagB, 6), (std::vector<unsigned char>{1, 1, 1, 2, 1, 3}));
}

TEST(FlagAPass, ALineLikeTheOneAboveGivesZeroBitsAndNoBytes) {
  // A raw 0 below a non-zero byte differs from it: bit 1, and the byte above is packed.
  const Packed packed = pack(8, {{0x12, 0x34}, {0x12, 0x34}, {0x00, 0x34}});
  EXPECT_EQ(head(packed.flagA, 1), (std::vector<unsigned char>{0b11001000}));
  EXPECT_EQ(packed.flagBSize, 3u);
  EXPECT_EQ(head(packed.flagB, 3), (std::vector<unsigned char>{0x12, 0x34, 0x12}));
}

TEST(FlagAPass, TheLastFlagAByteHoldsItsBitsHighAndAZeroFollows) {
  struct Case {
    int width;
    int height;
    std::vector<unsigned char> flagA;  // the flag A buffer from its start
    std::size_t flagACount;
  };
  const Case cases[] = {
      {100, 2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x00}, 6},                    // N = 50
      {100, 3, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0, 0x00}, 9},  // 75
      {32, 1, {0xFF, 0x00}, 1},  // N = 8: no incomplete byte, and the next one is 0
      {4, 1, {0x80, 0x00}, 0},   // N = 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // Every line's raw bytes differ from the line above, so every bit is 1.
    std::vector<std::vector<unsigned char>> raw;
    for (int y = 0; y < c.height; ++y) {
      raw.emplace_back(static_cast<std::size_t>(c.width / 4), static_cast<unsigned char>(y + 1));
    }
    const Packed packed = pack(c.width, raw);
    EXPECT_EQ(head(packed.flagA, c.flagA.size()), c.flagA);
    EXPECT_EQ(packed.flagACount, c.flagACount);
    EXPECT_EQ(packed.flagBSize, static_cast<std::uint32_t>(c.width / 4 * c.height));
  }
}

}  // namespace
}  // namespace veldrin
