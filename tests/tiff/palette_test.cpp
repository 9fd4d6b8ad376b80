/*
 * Checks which palette the reader ends up with: the file's own colour map reduced to 8 bits, or
 * one built from PhotometricInterpretation when there is no usable map. Each test has fileWith
 * build a small picture plus the entries under test, runs readHead on the bytes, and compares all
 * 256 entries through expectPalette or looks only at the failure. The expected colours are
 * computed here, apart from the reader. The last test moves the colour map around the end of the
 * file to find the exact position where it is refused.
 */
#include "tiff/palette.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/tiff_builder.h"
#include "support/tiff_reading.h"

namespace veldrin::test {
namespace {

// An 8 × 2 picture with these extra entries (a colour map, a PhotometricInterpretation).
std::vector<unsigned char> fileWith(TiffOrder order,
                                    const std::function<void(TiffBuilder&)>& extra) {
  TiffBuilder builder(order);
  builder.image(8, 2, std::vector<unsigned char>(16, 0));
  // Runs before build(), so a test can still add blocks here and use their positions in its
  // entries.
  extra(builder);
  return builder.build();
}

PaletteEntry rgb(int red, int green, int blue) {
  return {static_cast<std::int16_t>(red), static_cast<std::int16_t>(green),
          static_cast<std::int16_t>(blue)};
}

// Asks want for each entry and uses EXPECT, so one run reports every wrong entry and component.
void expectPalette(const Palette& palette, const std::function<PaletteEntry(int)>& want) {
  for (int n = 0; n < 256; ++n) {
    const PaletteEntry expected = want(n);
    EXPECT_EQ(palette[n].red, expected.red) << "entry " << n;
    EXPECT_EQ(palette[n].green, expected.green) << "entry " << n;
    EXPECT_EQ(palette[n].blue, expected.blue) << "entry " << n;
  }
}

TEST(TiffPalette, TakesTheHighByteOfEachColourMapValueInTheFilesOrder) {
  // Three different planes, with the edge values 0xFFFF, 0x8000 and 0x00FF in entries 0 to 2.
  std::vector<std::uint16_t> map(768);
  // No entry has two equal components here, so mixed-up planes cannot pass. The low bytes tell
  // cutting from rounding: entry 16 has blue 0xEFFF, which must give 239, not 240.
  for (int n = 0; n < 256; ++n) {
    map[n] = static_cast<std::uint16_t>(n << 8 | 0x7F);
    map[256 + n] = static_cast<std::uint16_t>((n ^ 0x55) << 8);
    map[512 + n] = static_cast<std::uint16_t>((255 - n) << 8 | 0xFF);
  }
  // Overwrites the first three entries in all planes. Read in the wrong byte order, 0x00FF would
  // give 255 instead of 0.
  for (const int plane : {0, 256, 512}) {
    map[plane + 0] = 0xFFFF;
    map[plane + 1] = 0x8000;
    map[plane + 2] = 0x00FF;
  }
  for (const TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    SCOPED_TRACE(order == TiffOrder::kLittle ? "II" : "MM");
    // PhotometricInterpretation is 1 here, which alone would give a grey ramp; entry 16 must still
    // come from the map, as (16, 69, 239).
    const std::vector<unsigned char> file =
        fileWith(order, [&](TiffBuilder& b) { b.colourMap(map).entry(262, kTiffShort, 1, 1); });
    const HeadResult result = readHead(file);
    ASSERT_FALSE(result.failure);
    expectPalette(result.palette, [](int n) {
      if (n == 0) return rgb(255, 255, 255);
      if (n == 1) return rgb(128, 128, 128);
      if (n == 2) return rgb(0, 0, 0);  // 8-bit values in the low bytes come out black
      return rgb(n, n ^ 0x55, 255 - n);
    });
  }
}

TEST(TiffPalette, ReadsTheSameBytesAsTheFilesByteOrderSays) {
  std::vector<unsigned char> bytes(1536);
  // The same bytes FF 00 go into both files. Big-endian reading makes them 0xFF00, whose high byte
  // is 255; little-endian reading makes them 0x00FF, whose high byte is 0.
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    bytes[i] = 0xFF;
    bytes[i + 1] = 0x00;
  }
  const struct {
    TiffOrder order;
    int component;
  } cases[] = {{TiffOrder::kBig, 255}, {TiffOrder::kLittle, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    const std::vector<unsigned char> file =
        fileWith(c.order, [&](TiffBuilder& b) { b.entry(320, kTiffShort, 768, b.block(bytes)); });
    const HeadResult result = readHead(file);
    ASSERT_FALSE(result.failure);
    expectPalette(result.palette, [&](int) { return rgb(c.component, c.component, c.component); });
  }
}

// Green from bits 7-5, red from bits 4-2, blue from bits 1-0, computed here from the levels.
PaletteEntry eightEightFour(int n) {
  // The levels are i * 255 / 7 and i * 255 / 3 with the fraction dropped, so 72.86 becomes 72. For
  // n = 106, binary 011 010 10, green is level 3, red level 2 and blue level 2, which gives (72,
  // 109, 170). The shift by 5 needs no mask as long as n stays below 256.
  constexpr int kEight[] = {0, 36, 72, 109, 145, 182, 218, 255};
  constexpr int kFour[] = {0, 85, 170, 255};
  return rgb(kEight[(n >> 2) & 7], kEight[n >> 5], kFour[n & 3]);
}

TEST(TiffPalette, BuildsAPaletteForAFileWithoutColourMap) {
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> extra;
    std::function<PaletteEntry(int)> want;
  };
  // A colour map at position 0 counts as none, even when PhotometricInterpretation says palette.
  // Without a map, only the values 0 and 1 lead to greys; the other cases get the colour cube.
  const Case cases[] = {
      {"no PhotometricInterpretation", [](TiffBuilder&) {}, eightEightFour},
      {"RGB", [](TiffBuilder& b) { b.entry(262, kTiffShort, 1, 2); }, eightEightFour},
      {"palette, but colour map position 0",
       [](TiffBuilder& b) { b.entry(262, kTiffShort, 1, 3).entry(320, kTiffShort, 768, 0); },
       eightEightFour},
      {"BlackIsZero", [](TiffBuilder& b) { b.entry(262, kTiffShort, 1, 1); },
       [](int n) { return rgb(n, n, n); }},
      {"BlackIsZero as LONG", [](TiffBuilder& b) { b.entry(262, kTiffLong, 1, 1); },
       [](int n) { return rgb(n, n, n); }},
      {"WhiteIsZero", [](TiffBuilder& b) { b.entry(262, kTiffShort, 1, 0); },
       [](int n) { return rgb(255 - n, 255 - n, 255 - n); }},
      {"BlackIsZero with a colour map: the map wins",
       [](TiffBuilder& b) {
         // 0x4000 >> 8 is 64 in every entry, which neither built palette would give throughout.
         b.entry(262, kTiffShort, 1, 1).colourMap(std::vector<std::uint16_t>(768, 0x4000));
       },
       [](int) { return rgb(64, 64, 64); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> file = fileWith(TiffOrder::kLittle, c.extra);
    const HeadResult result = readHead(file);
    ASSERT_FALSE(result.failure);
    expectPalette(result.palette, c.want);
  }
  // The corners of the colour cube, as (red, green, blue).
  const Palette& palette = readHead(fileWith(TiffOrder::kBig, [](TiffBuilder&) {})).palette;
  // Literal values, independent of eightEightFour, so a mistake in that helper's bit order cannot
  // hide. 3 sets only the blue bits, 28 only the red ones, 224 only the green ones.
  const std::pair<int, PaletteEntry> corners[] = {{0, rgb(0, 0, 0)},
                                                  {3, rgb(0, 0, 255)},
                                                  {28, rgb(255, 0, 0)},
                                                  {224, rgb(0, 255, 0)},
                                                  {255, rgb(255, 255, 255)}};
  for (const auto& [n, colour] : corners) {
    EXPECT_EQ(palette[n].red, colour.red) << n;
    EXPECT_EQ(palette[n].green, colour.green) << n;
    EXPECT_EQ(palette[n].blue, colour.blue) << n;
  }
}

TEST(TiffPalette, RefusesAColourMapTheFileEndsInside) {
  struct Case {
    const char* name;
    std::uint32_t position;
    std::optional<Message> failure;
  };
  constexpr std::uint32_t kSize = 4000;
  // The map takes 768 × 2 = 1536 bytes. From 2464 it ends exactly at 4000 and is accepted; from
  // 2465 it would end at 4001. For 0xFFFFFFFF the end passes 2^32 and would wrap to 1535 in 32
  // bits, which looks like a place inside the file.
  const Case cases[] = {
      {"all 1536 bytes before the end", kSize - 1536, {}},
      {"one byte short", kSize - 1535, Message::kTiffEndedEarly},
      {"at the end", kSize, Message::kTiffEndedEarly},
      {"far past the end", 0xFFFFFFFF, Message::kTiffEndedEarly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> file = fileWith(TiffOrder::kLittle, [&](TiffBuilder& b) {
      b.entryField32(320, kTiffShort, 768, c.position).minimumSize(kSize);
    });
    // The positions above are worked out from kSize, so they mean something only if the built file
    // has exactly that size.
    ASSERT_EQ(file.size(), kSize);
    EXPECT_EQ(readHead(file).failure, c.failure);
  }
}

}  // namespace
}  // namespace veldrin::test
