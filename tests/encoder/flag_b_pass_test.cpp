/*
 * Checks which copy flag the flag B pass picks for each two-byte unit, which units it stores as
 * pixel data, and the width limit of encoderGeometry. runPass drives the pass over pixels held in
 * memory while HexLines collects the raw flags as text, and returns flags and stored bytes
 * together. Several cases spell pictures as letters, which unitsOf turns into pixels, so expected
 * flags line up with them one digit per unit. Flag 0 marks a stored unit; another digit names the
 * position it is copied from.
 */
#include "encoder/flag_b_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mag_conversion.h"
#include "tiff/image_data.h"

namespace veldrin {
namespace {

// What the flag B pass left: the raw flags of each line as hex digits, one per unit, and
// the pixel data.
struct PassResult {
  std::vector<std::string> flags;
  std::vector<unsigned char> pixelData;
  // Taken from the header, not counted from pixelData, so that a test can check the two against
  // each other.
  std::uint32_t pixelDataSize = 0;
};

// The raw flags of each line as hex digits.
struct HexLines final : RawFlagSink {
  explicit HexLines(std::size_t bytesPerLine) : q(bytesPerLine) {}
  void addLine(const unsigned char* raw) override {
    std::string line;
    // Each raw byte holds the flags of two units, the left one in the high four bits: 0x32 gives
    // "32".
    for (std::size_t i = 0; i < q; ++i) {
      line += "0123456789ABCDEF"[raw[i] >> 4];
      line += "0123456789ABCDEF"[raw[i] & 0x0F];
    }
    lines.push_back(line);
  }
  // Raw bytes per line. addLine is given no length, so this must match the geometry the pass runs
  // with.
  std::size_t q;
  std::vector<std::string> lines;
};

PassResult runPass(int width, int height, const std::vector<unsigned char>& pixels) {
  const ImageInfo info = test::imageInfoFor(width, height);
  ImageStore store = allocateImageStore(info.geometry());
  MagHeader header;
  MemoryInput input(pixels);
  ImageData data(input, info);
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  const EncoderGeometry geometry = encoderGeometry(info.geometry());
  HexLines lines(geometry.flagBytesPerLine());
  runFlagBPass(data, geometry, console, store, header, lines, availableLineKernels().back());

  PassResult result;
  result.flags = lines.lines;
  // Joining the chunks in order gives the stored units as one run, wherever a chunk ends.
  for (const auto chunk : store.chunks()) {
    result.pixelData.insert(result.pixelData.end(), chunk.begin(), chunk.end());
  }
  result.pixelDataSize = header.pixelDataSize;
  return result;
}

// Units are written as letters in the cases below: each letter is two pixel bytes.
std::vector<unsigned char> unitsOf(const std::vector<std::string>& lines) {
  std::vector<unsigned char> pixels;
  for (const std::string& line : lines) {
    for (const char unit : line) {
      pixels.push_back(static_cast<unsigned char>(unit));
      // 'A' becomes 65, 165. Different letters differ in both bytes, so two units match only if
      // their letters do.
      pixels.push_back(static_cast<unsigned char>(unit + 100));
    }
  }
  return pixels;
}

TEST(FlagBPass, ChoosesTheFlagOfEveryUnit) {
  struct Case {
    const char* what;
    std::vector<std::string> units;  // one letter per unit, one string per line
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"one colour: the unit at x = 0 finds position 4 on line 1 and keeps it",
       {"AAAA", "AAAA", "AAAA"},
       {"0111", "4111", "4111"}},
      {"the preferred candidate (4 from the line above) beats position 1",
       {"AB", "CB", "BB"},
       {"00", "04", "04"}},
      {"without a preferred candidate, position 1 comes first although 4 matches too",
       {"AB", "CD", "DD"},
       {"00", "00", "01"}},
      {"a preferred candidate that fails is replaced by what the search finds",
       {"AB", "CB", "DD", "DD"},
       {"00", "04", "01", "41"}},
      {"a stored unit leaves its column without a preferred candidate",
       {"AB", "CB", "DE", "EE"},
       {"00", "04", "00", "01"}},
      {"the earliest position in the search order wins, not the nearest: 5 before 2",
       {"PAXZ", "ARAT"},
       {"0000", "0050"}},
      {"on the first line only 1, 2 and 3 can match, tried in that order",
       {"ABCDADDD"},
       {"00003211"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case has an even number of letters per line, so the width is a multiple of 4 and no
    // padding adds a digit.
    const int width = static_cast<int>(c.units.front().size() * 2);
    const PassResult result = runPass(width, static_cast<int>(c.units.size()), unitsOf(c.units));
    EXPECT_EQ(result.flags, c.flags);
  }
}

TEST(FlagBPass, ReachesSixteenLinesUpFromLineSixteenOn) {
  // Line 16 repeats line 0; every line between holds units met nowhere else.
  std::vector<std::string> units = {"AB"};
  for (char c = 'C'; units.size() < 16; c = static_cast<char>(c + 2)) {
    units.push_back({c, static_cast<char>(c + 1)});
  }
  units.push_back("AB");
  std::vector<std::string> flags(16, "00");
  flags.push_back("FF");
  EXPECT_EQ(runPass(4, 17, unitsOf(units)).flags, flags);
}

TEST(FlagBPass, BothBytesMustMatchInTheirOrder) {
  // (1, 3) after (1, 2): the first byte matches, the second does not. (2, 1) is (1, 2)
  // reversed. The last (1, 3) is found at position 2.
  const PassResult result = runPass(8, 1, {1, 2, 1, 3, 2, 1, 1, 3});
  EXPECT_EQ(result.flags, (std::vector<std::string>{"0002"}));
  EXPECT_EQ(result.pixelData, (std::vector<unsigned char>{1, 2, 1, 3, 2, 1}));
}

TEST(FlagBPass, StoresOnlyTheUnitsWithoutCopyInTheirOrder) {
  const PassResult oneColour = runPass(8, 2, std::vector<unsigned char>(16, 9));
  EXPECT_EQ(oneColour.pixelData, (std::vector<unsigned char>{9, 9}));
  EXPECT_EQ(oneColour.pixelDataSize, 2u);

  const PassResult mixed = runPass(4, 3, unitsOf({"AB", "CB", "BB"}));
  EXPECT_EQ(mixed.pixelData, (std::vector<unsigned char>{'A', 'A' + 100, 'B', 'B' + 100, 'C',
                                                         'C' + 100, 'B', 'B' + 100}));
  EXPECT_EQ(mixed.pixelDataSize, 8u);
}

TEST(FlagBPass, PaddedColumnsAreAZeroUnitThatCanBeCopied) {
  // Own width 6, padded to 8: the fourth unit of each line is (0, 0) and reads nothing.
  const std::vector<unsigned char> pixels = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6};
  const PassResult result = runPass(6, 2, pixels);
  EXPECT_EQ(result.flags, (std::vector<std::string>{"0000", "4444"}));
  EXPECT_EQ(result.pixelData, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST(FlagBPass, WidthZeroProducesNothing) {
  const PassResult result = runPass(0, 3, {});
  // Each line still reaches the sink, with no flag bytes.
  EXPECT_EQ(result.flags, (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(result.pixelData.empty());
  EXPECT_EQ(result.pixelDataSize, 0u);
}

TEST(FlagBPass, RefusesAPaddedWidthBeyondItsTables) {
  ImageInfo info = test::imageInfoFor(2048, 1);
  EXPECT_EQ(encoderGeometry(info.geometry()).paddedWidth, kMaxColumns);
  // The next multiple of 4 above the limit.
  info = test::imageInfoFor(2052, 1);
  try {
    encoderGeometry(info.geometry());
    FAIL() << "accepted a width of 2052";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), Message::kTooWide);
  }
}

}  // namespace
}  // namespace veldrin
