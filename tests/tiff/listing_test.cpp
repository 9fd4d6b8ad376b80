/*
 * Checks the text that reading a TIFF head prints when its listing is switched on. The larger
 * tests build a file in memory, pass it through readHead and compare the captured output byte for
 * byte with lines written out here. The smaller ones call the printing functions directly on a
 * Console that writes into a string, which pins down column widths and number formats. Expected
 * text for whole listings goes through consoleBytes first, because the captured output holds the
 * console's encoding and line ends.
 */
#include "tiff/listing.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/tiff_builder.h"
#include "support/tiff_reading.h"

namespace veldrin::test {
namespace {

// A 640 × 2 picture at 200 and its colour map at 1480, with known and unknown tags and
// types: every kind of listing line.
std::vector<unsigned char> listedFile() {
  // Each component follows its own rule, so swapped planes show up in the listing: entry 5 is red
  // 5, green 250, blue 2. The blue low bytes are 0xFF and must have no effect.
  std::vector<std::uint16_t> map(768);
  for (int n = 0; n < 256; ++n) {
    map[n] = static_cast<std::uint16_t>(n << 8);
    map[256 + n] = static_cast<std::uint16_t>((255 - n) << 8);
    map[512 + n] = static_cast<std::uint16_t>((n / 2) << 8 | 0xFF);
  }
  TiffBuilder builder(TiffOrder::kBig);
  // The tags are deliberately not in ascending order, with 5 after 262 and 300 before 273; the
  // expected listing keeps the order of the entries.
  builder.entry(254, kTiffLong, 1, 0)
      .entry(256, kTiffShort, 1, 640)
      .entry(257, kTiffShort, 1, 2)
      .entry(258, kTiffShort, 1, 8)
      .entry(259, kTiffShort, 1, 1)
      .entry(262, kTiffShort, 1, 3)
      .entry(5, 7, 1, 0xABCD)
      .entry(300, kTiffAscii, 0xFFFFFFFE, 0x41424300)
      .entry(273, kTiffLong, 1, 200)
      .entry(278, kTiffShort, 1, 2)
      .entry(279, kTiffLong, 1, 1280)
      .entry(282, kTiffRational, 1, 0x1000)
      .entry(0xFFFF, kTiffByte, 123456, 0xFFFFFFFF)
      .entryField32(320, kTiffShort, 768, 1480);
  // 640 × 2 = 1280 bytes from 200 on end exactly at 1480, where the colour map starts. Changing
  // the size or either position means changing the entries for 273, 279 and 320 as well.
  builder.blockAt(200, std::vector<unsigned char>(1280, 9));
  builder.blockAt(1480, builder.words16(map));
  return builder.build();
}

TEST(TiffListing, ListsEveryEntryThePaletteLineAndThePaletteExactly) {
  // Counts are decimal and signed, so 0xFFFFFFFE shows as -2, while values are hexadecimal: 640
  // shows as 280 and 1480 as 5C8. Tags without a name show their number in hexadecimal, as 300
  // does with (012C). Spelling and padding are part of the comparison.
  std::string want =
      "NewSubfileType            LONG          1        0\n"
      "ImageWidth                SHORT         1      280\n"
      "ImageLength               SHORT         1        2\n"
      "BitPerSample              SHORT         1        8\n"
      "Compression               SHORT         1        1\n"
      "PhotometricInterpretation SHORT         1        3\n"
      "(0005)                    Unknowen      1     ABCD\n"
      "(012C)                    ASCII        -2 41424300\n"
      "StripOffset               LONG          1       C8\n"
      "(0116)                    SHORT         1        2\n"
      "StripByteCounts           LONG          1      500\n"
      "XResolution               RATIONAL      1     1000\n"
      "(FFFF)                    BYTE       123456 FFFFFFFF\n"
      "ColorMap                  SHORT       768      5C8\n"
      "２５６色パレットあり\n";
  for (int n = 0; n < 256; ++n) {
    char line[80];
    std::snprintf(line, sizeof line, "%3d = ( R : %3d , G : %3d , B : %3d )\n", n, n, 255 - n,
                  n / 2);
    want += std::string("設定パレット ") + line;
  }
  const std::vector<unsigned char> file = listedFile();
  const HeadResult result = readHead(file, true);
  ASSERT_FALSE(result.failure) << result.output;
  EXPECT_EQ(result.output, consoleBytes(want));
}

TEST(TiffListing, PrintsNothingWithoutTheSwitch) {
  const std::vector<unsigned char> file = listedFile();
  // The same file as in the test above, so the switch is the only difference.
  const HeadResult result = readHead(file, false);
  ASSERT_FALSE(result.failure);
  EXPECT_EQ(result.output, "");
}

TEST(TiffListing, ListsTheBuiltPaletteAfterItsLine) {
  TiffBuilder builder;
  // PhotometricInterpretation 0 without a colour map gives a falling grey ramp: entry 0 is 255 and
  // entry 255 is 0.
  builder.image(4, 1, {1, 2, 3, 4}).entry(262, kTiffShort, 1, 0);
  const HeadResult result = readHead(builder.build(), true);
  ASSERT_FALSE(result.failure);
  const std::string lines = consoleBytes("２５６色パレットなし\n");
  const std::size_t at = result.output.find(lines);
  // Without this stop, substr below would throw on npos.
  ASSERT_NE(at, std::string::npos);
  std::string palette;
  for (int n = 0; n < 256; ++n) {
    char line[80];
    std::snprintf(line, sizeof line, "%3d = ( R : %3d , G : %3d , B : %3d )\n", n, 255 - n, 255 - n,
                  255 - n);
    palette += std::string("設定パレット ") + line;
  }
  // Compares through to the end of the output, so nothing may follow the last palette line.
  EXPECT_EQ(result.output.substr(at), lines + consoleBytes(palette));
}

TEST(TiffListing, PrintsCountAndValueAsThirtyTwoBitNumbers) {
  struct Case {
    std::uint32_t count;
    std::uint32_t value;
    const char* want;
  };
  // The count takes a space and at least four columns, the value a space and at least eight. A
  // longer count such as 12345 or -2147483648 widens the line instead of being cut.
  const Case cases[] = {
      {1, 0x118, "    1      118\r\n"},
      {0, 0, "    0        0\r\n"},
      {0x80000000, 0xFFFFFFFF, " -2147483648 FFFFFFFF\r\n"},
      {0xFFFFFFFF, 0xABCDEF, "   -1   ABCDEF\r\n"},
      {12345, 0x7FFFFFFF, " 12345 7FFFFFFF\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    StringSink sink;
    Console console(sink, ConsoleEncoding::kShiftJis);
    tiff::printEntryValues(console, c.count, c.value);
    EXPECT_EQ(sink.text, c.want);
  }
}

TEST(TiffListing, NamesTypesInTenColumns) {
  // Besides the five named types, the cases take 0 just below them, 6 and 7 just above, and the
  // largest 16-bit number.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {1, "BYTE      "}, {2, "ASCII     "}, {3, "SHORT     "},
      {4, "LONG      "}, {5, "RATIONAL  "}, {0, "Unknowen  "},
      {6, "Unknowen  "}, {7, "Unknowen  "}, {0xFFFF, "Unknowen  "}};
  for (const auto& [type, want] : cases) {
    SCOPED_TRACE(type);
    StringSink sink;
    Console console(sink, ConsoleEncoding::kShiftJis);
    tiff::printEntryType(console, type);
    EXPECT_EQ(sink.text, want);
  }
}

}  // namespace
}  // namespace veldrin::test
