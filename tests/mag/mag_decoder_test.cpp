/*
 * Feeds the MAG decoder with files assembled from separate sections and with files made by the
 * converter, and checks the picture or the exact damage message that comes back. The hand-made
 * description starts as a valid 4 x 1 image; a test changes a few fields, build lays the bytes out
 * with matching offsets, and explicit header values then override those without moving any
 * section. The decoder returns either a picture or a text, and damageOf reduces that to a string
 * that is empty for an accepted file. The last two tests sweep over truncation lengths and changed
 * bytes instead of naming single faults.
 */
#include "mag/mag_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/mag_conversion.h"

namespace veldrin {
namespace {

using Bytes = std::vector<unsigned char>;

// A MAG file put together by hand, section by section, with any field able to lie.
struct HandMade {
  // When this is not empty, build puts a space before it, and the header moves back by the length
  // plus one. Header offsets stay the same because they count from the header.
  std::string comment;
  // Bit 7 set means 256 colours with one byte a pixel; clear means 16 colours with two pixels a
  // byte. It also decides how many palette entries build writes.
  std::uint8_t screenMode = 0x80;
  std::uint16_t xStart = 0;
  std::uint16_t yStart = 0;
  // The end coordinates are inclusive, so 0 to 3 is four columns and yEnd 0 is one line.
  std::uint16_t xEnd = 3;
  std::uint16_t yEnd = 0;
  // One bit for each flag byte of the image, high bit first; a set bit takes the next byte of flag
  // B. Four columns need one flag byte, hence one bit, and the second byte pads the section to an
  // even length.
  Bytes flagA = {0x00, 0x00};
  Bytes flagB;
  // Two units of two bytes. With no flag bits set, both have flag 0 and are stored here rather
  // than copied.
  Bytes pixelData = {1, 2, 3, 4};
  // Header values that replace the ones the sections give.
  std::optional<std::uint32_t> flagAOffset, flagBOffset, flagBSize, pixelDataOffset, pixelDataSize;
};

// Least significant byte first, as the header's offsets and sizes are stored.
void put32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

// Lays the sections out in file order and computes each offset from the sizes before it, so a test
// that changes only a section still gets a consistent header. With the default fields, the part
// from the header on is 800 + 2 + 0 + 4 = 806 bytes.
Bytes build(const HandMade& mag) {
  Bytes file;
  for (const char c : std::string("MAKI02  ZOLT user name here       ")) {
    // The text is longer than needed and is cut here: 13 bytes up to the space after the machine
    // code, then 18 bytes of user name, make 31. The terminator or the comment's space must come
    // at offset 31.
    if (file.size() == 31) break;
    file.push_back(static_cast<unsigned char>(c));
  }
  if (!mag.comment.empty()) {
    file.push_back(' ');
    for (const char c : mag.comment) file.push_back(static_cast<unsigned char>(c));
  }
  file.push_back(0x1A);
  // The header begins with the first of these zero bytes, and the offsets written below are
  // counted from it, not from the start of the file.
  for (const unsigned byte : {0u, 0u, 0u, unsigned{mag.screenMode}}) {
    file.push_back(static_cast<unsigned char>(byte));
  }
  for (const std::uint16_t word : {mag.xStart, mag.yStart, mag.xEnd, mag.yEnd}) put16(file, word);
  // 256 palette entries, or 16 in the 4-bit modes.
  const std::size_t entries = (mag.screenMode & 0x80) != 0 ? 256 : 16;
  // The header takes 32 bytes and each palette entry 3, so flag A begins at 800 with 256 colours
  // and at 80 with 16.
  const auto flagAAt = static_cast<std::uint32_t>(32 + 3 * entries);
  const auto flagBAt = static_cast<std::uint32_t>(flagAAt + mag.flagA.size());
  const auto pixelAt = static_cast<std::uint32_t>(flagBAt + mag.flagB.size());
  // An override changes only the number in the header. The sections are still written at their
  // computed places, which is how a field can point elsewhere.
  put32(file, mag.flagAOffset.value_or(flagAAt));
  put32(file, mag.flagBOffset.value_or(flagBAt));
  put32(file, mag.flagBSize.value_or(static_cast<std::uint32_t>(mag.flagB.size())));
  put32(file, mag.pixelDataOffset.value_or(pixelAt));
  put32(file, mag.pixelDataSize.value_or(static_cast<std::uint32_t>(mag.pixelData.size())));
  for (std::size_t n = 0; n < entries; ++n) {  // green, red, blue
    // The three components of an entry differ, so a decoder that mixes up their order is noticed:
    // entry 1 is written as 0x54, 1, 254 and must come back as red 1, green 0x54, blue 254.
    for (const std::size_t component : {n ^ 0x55, n, 255 - n}) {
      file.push_back(static_cast<unsigned char>(component));
    }
  }
  for (const Bytes* part : {&mag.flagA, &mag.flagB, &mag.pixelData}) {
    file.insert(file.end(), part->begin(), part->end());
  }
  return file;
}

// An empty string means that the decoder accepted the file; otherwise this is its message.
std::string damageOf(const Bytes& file) {
  const auto decoded = decodeMag(file);
  if (const auto* damage = std::get_if<std::string>(&decoded)) return *damage;
  return "";
}

TEST(MagDecoder, DecodesAFileMadeByHand) {
  // 4 x 2: line 0 stores both units, line 1 copies the left unit from above (flag 4) and
  // the right one from its left (flag 1): its flag byte 0x41 XOR 0x00 above.
  HandMade mag;
  mag.comment = "abc";
  mag.yEnd = 1;
  mag.flagA = {0b01000000, 0};
  mag.flagB = {0x41, 0};
  mag.pixelDataSize = 4;
  const auto decoded = decodeMag(build(mag));
  ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
  const DecodedMag& image = std::get<DecodedMag>(decoded);
  EXPECT_EQ(image.machineCode, "ZOLT");
  EXPECT_EQ(image.userName, "user name here    ");
  EXPECT_EQ(image.comment, "abc");
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.storedWidth, 4);
  EXPECT_EQ(image.pixels, (Bytes{1, 2, 3, 4, 1, 2, 1, 2}));
  EXPECT_EQ(image.palette[1], (std::array<std::uint8_t, 3>{1, 1 ^ 0x55, 254}));
  EXPECT_EQ(image.flagBBytesUsed, 1u);  // the pad byte is not needed
  EXPECT_EQ(image.pixelDataBytesUsed, 4u);
  EXPECT_EQ(image.unitsPerFlag[0], 2u);
  EXPECT_EQ(image.unitsPerFlag[1], 1u);
  EXPECT_EQ(image.unitsPerFlag[4], 1u);
}

TEST(MagDecoder, TakesTheImageFromWhereXStartLiesInItsStoredLines) {
  // xStart 6 lies in the flag byte of columns 4 to 7; xEnd 9 in that of 8 to 11: the
  // lines hold 8 columns and the image is columns 2 to 5 of them.
  HandMade mag;
  mag.xStart = 6;
  mag.xEnd = 9;
  mag.pixelData = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto decoded = decodeMag(build(mag));
  ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
  EXPECT_EQ(std::get<DecodedMag>(decoded).storedWidth, 8);
  // The stored lines begin at column 4, the start of xStart's flag byte, so the image begins 6 - 4
  // = 2 columns in and is 9 - 6 + 1 = 4 wide.
  EXPECT_EQ(std::get<DecodedMag>(decoded).pixels, (Bytes{3, 4, 5, 6}));
}

TEST(MagDecoder, DecodesSixteenColourFilesTwoPixelsToAByte) {
  struct Case {
    const char* what;
    std::uint8_t screenMode;
    std::uint16_t xStart, xEnd;
    Bytes pixels;
    std::int32_t storedWidth;
  };
  // Line 0 stores its two units (8 pixels, the left one of each byte high); line 1 copies
  // the left unit from above (flag 4) and the right one from its left (flag 1).
  const Case cases[] = {
      {"16 colours", 0x00, 0, 7, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 1, 2, 3, 4}, 8},
      {"8 colours on a 200-line screen",
       0x07,
       0,
       7,
       {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 1, 2, 3, 4},
       8},
      // xStart 12 lies in the flag byte of columns 8 to 15: the image is its columns 4 to 7.
      {"xStart inside a flag byte", 0x00, 12, 15, {5, 6, 7, 8, 1, 2, 3, 4}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandMade mag;
    mag.screenMode = c.screenMode;
    mag.xStart = c.xStart;
    mag.xEnd = c.xEnd;
    mag.yEnd = 1;
    mag.flagA = {0b01000000, 0};
    mag.flagB = {0x41, 0};
    // Leaves the pad byte out of the size, while the pixel data still begin behind both bytes of
    // the section.
    mag.flagBSize = 1;
    mag.pixelData = {0x12, 0x34, 0x56, 0x78};
    const auto decoded = decodeMag(build(mag));
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
    const DecodedMag& image = std::get<DecodedMag>(decoded);
    EXPECT_EQ(image.colours, 16);
    EXPECT_EQ(image.storedWidth, c.storedWidth);
    EXPECT_EQ(image.pixels, c.pixels);
    EXPECT_EQ(image.palette[15], (std::array<std::uint8_t, 3>{15, 15 ^ 0x55, 240}));
    EXPECT_EQ(image.palette[16], (std::array<std::uint8_t, 3>{0, 0, 0}));  // none on file
  }
  // The palette of 16 entries ends 32 + 32 + 48 bytes into a file without comment.
  HandMade mag;
  mag.screenMode = 0x00;
  Bytes cut = build(mag);
  // 47 palette bytes hold 15 whole entries and two components of the sixteenth, so the message
  // must count 15.
  cut.resize(32 + 32 + 47);
  EXPECT_EQ(damageOf(cut), "the file ends inside the palette, after 15 of its 16 colours");
}

TEST(MagDecoder, RefusesDamagedFiles) {
  struct Case {
    const char* what;
    HandMade mag;
    const char* damage;
  };
  // Each case starts from a fresh valid file, so the change made here is the only reason for the
  // refusal.
  const auto with = [](auto change) {
    HandMade mag;
    change(mag);
    return mag;
  };
  const Case cases[] = {
      {"flag A beyond the end", with([](HandMade& m) { m.flagAOffset = 0xFFFFFFFF; }),
       "flag A for 4 x 1 pixels lies outside the file: 1 byte from header offset 4294967295, "
       "and the file holds 806 bytes from the header on"},
      {"flag B offset beyond the end", with([](HandMade& m) { m.flagBOffset = 0xFFFFFFF0; }),
       "flag B lies outside the file: 0 bytes from header offset 4294967280, and the file "
       "holds 806 bytes from the header on"},
      {"flag B longer than the file", with([](HandMade& m) { m.flagBSize = 0xFFFFFFFF; }),
       "flag B lies outside the file: 4294967295 bytes from header offset 802, and the file "
       "holds 806 bytes from the header on"},
      {"pixel data beyond the end", with([](HandMade& m) { m.pixelDataOffset = 0x80000000; }),
       "the pixel data lie outside the file: 4 bytes from header offset 2147483648, and the "
       "file holds 806 bytes from the header on"},
      {"pixel data longer than the file", with([](HandMade& m) { m.pixelDataSize = 5; }),
       "the pixel data lie outside the file: 5 bytes from header offset 802, and the file "
       "holds 806 bytes from the header on"},
      {"a huge image in a small file", with([](HandMade& m) {
         // Each line needs 16251 flag bytes, one for 4 columns, and 65001 lines need 1056331251
         // bits, rounded up to 132041407 bytes. The refusal must come from this arithmetic, which
         // would go wrong in narrower types.
         m.xEnd = 65000;
         m.yEnd = 65000;
       }),
       "flag A for 65001 x 65001 pixels lies outside the file: 132041407 bytes from header "
       "offset 800, and the file holds 806 bytes from the header on"},
      {"a width that wraps in 16 bits", with([](HandMade& m) {
         // 3 - 8 + 1 is -4, which is 65532 in 16 bits. That is 16383 flag bytes, and so 2048 bytes
         // of flag A.
         m.xStart = 8;
         m.xEnd = 3;
       }),
       "flag A for 65532 x 1 pixels lies outside the file: 2048 bytes from header offset 800, "
       "and the file holds 806 bytes from the header on"},
      {"flag A inside the palette", with([](HandMade& m) { m.flagAOffset = 32 + 3 * 200; }),
       "flag A begins at header offset 632, inside the header or the palette of 256 colours, "
       "which end at 800"},
      {"flag B inside the header", with([](HandMade& m) {
         m.flagB = {0, 0};
         m.flagBOffset = 16;
       }),
       "flag B begins at header offset 16, inside the header or the palette of 256 colours, "
       "which end at 800"},
      {"a 16-colour palette overlapped by the pixel data", with([](HandMade& m) {
         m.screenMode = 0x00;
         m.xEnd = 7;
         // The palette of 16 ends at 32 + 48 = 80, so 77 is the start of its last entry.
         m.pixelDataOffset = 32 + 3 * 15;
       }),
       "the pixel data begin at header offset 77, inside the header or the palette of 16 "
       "colours, which end at 80"},
      {"flag A calls for a flag B byte that is not there", with([](HandMade& m) {
         m.flagA = {0x80, 0};
       }),
       "flag B runs short"},
      {"too few pixel data", with([](HandMade& m) {
         // Both units of the line are stored and need four bytes, but the section holds two.
         m.pixelData = {1, 2};
       }),
       "the pixel data run short"},
      {"a copy from above the first line", with([](HandMade& m) {
         m.flagA = {0x80, 0};
         m.flagB = {0x04, 0};  // right unit: position 4
       }),
       "a copy position points above the image"},
      {"a copy from left of the line", with([](HandMade& m) {
         m.flagA = {0x80, 0};
         m.flagB = {0x20, 0};  // left unit: position 2
       }),
       "a copy position points left of the line"},
      {"a copy 8 columns left from column 2", with([](HandMade& m) {
         m.flagA = {0x80, 0};
         // The left unit is stored, so the fault is met at the right unit in column 2: position 3
         // would reach back to column -6.
         m.flagB = {0x03, 0};
       }),
       "a copy position points left of the line"},
      {"a copy 16 lines up on line 15", with([](HandMade& m) {
         m.yEnd = 15;
         m.flagA = {0, 0, 0, 0};
         m.flagA[1] = 0x01;  // line 15
         m.flagB = {0xF0, 0};
         // Enough for 16 lines of four stored bytes, so the data cannot run short before the bad
         // copy is reached.
         m.pixelData.assign(64, 9);
       }),
       "a copy position points above the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(damageOf(build(c.mag)), c.damage);
  }
}

TEST(MagDecoder, RefusesBrokenSignaturesAndFramings) {
  Bytes good = build(HandMade{});
  // The unchanged file must be accepted, or the refusals below would prove nothing.
  ASSERT_EQ(damageOf(good), "");
  struct Case {
    const char* what;
    Bytes file;
    const char* damage;
  };
  Bytes noTerminator = good;
  // The palette holds 0x1A as well, for example as the red of entry 26. Each one from offset 31 on
  // has to go, or a later one could pass for the terminator.
  std::replace(noTerminator.begin() + 31, noTerminator.end(), 0x1A, 0x1B);
  // The cuts fall in known sections: the user name is at 13 to 30, the header at 32 to 63 and the
  // palette from 64. Cut at 500, the file has 436 palette bytes, which is 145 whole colours and
  // one byte over.
  const Case cases[] = {
      {"empty", {}, "no MAG signature"},
      {"another version",
       [&] {
         Bytes b = good;
         b[5] = '1';
         return b;
       }(),
       "no MAG signature"},
      {"lower case",
       [&] {
         Bytes b = good;
         b[0] = 'm';
         return b;
       }(),
       "no MAG signature"},
      {"ends in the user name", Bytes(good.begin(), good.begin() + 20),
       "the file ends inside the user name"},
      {"no terminator", noTerminator, "no 0x1A after the user name and comment"},
      {"ends in the header", Bytes(good.begin(), good.begin() + 40),
       "the file ends inside the header"},
      {"ends in the palette", Bytes(good.begin(), good.begin() + 500),
       "the file ends inside the palette, after 145 of its 256 colours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(damageOf(c.file), c.damage);
  }
}

TEST(MagDecoder, RefusesEveryTruncationOfConvertedFiles) {
  test::MagOptions options;
  options.comment = "a comment";
  std::vector<Bytes> files;
  files.push_back(test::convertToMag({8, 2, Bytes(16, 7), {}}, options).file);
  test::MagPicture noise{62, 40, {}, {}};
  // Multiplying by a large odd number scatters neighbouring indexes, so this file has many stored
  // units where the first has long runs of copies. Its 62 columns also do not fill the last flag
  // byte of a line.
  for (std::size_t i = 0; i < 62 * 40; ++i) {
    noise.pixels.push_back(static_cast<unsigned char>(i * 2654435761u >> 29));
  }
  files.push_back(test::convertToMag(noise).file);
  for (const Bytes& file : files) {
    ASSERT_EQ(damageOf(file), "");
    // Runs over each shorter length from 0 up to one byte less than the file, so even the loss of
    // the last byte must be noticed.
    for (std::size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE(testing::Message() << length << " of " << file.size() << " bytes");
      EXPECT_NE(damageOf(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length))),
                "");
    }
  }
}

TEST(MagDecoder, SurvivesEveryByteOfAFileChanged) {
  // No outcome is asserted but the absence of a crash or an out-of-bounds read (the
  // sanitizer run catches those) and, for a file it takes, a consistent picture.
  test::MagPicture picture{12, 20, {}, {}};
  for (std::size_t i = 0; i < 12 * 20; ++i) {
    // Every fifth pixel varies and the rest are 3, which gives the file both copied and stored
    // units to damage.
    picture.pixels.push_back(static_cast<unsigned char>(i * 7 % 5 == 0 ? i : 3));
  }
  const Bytes file = test::convertToMag(picture).file;
  for (std::size_t at = 0; at < file.size(); ++at) {
    // The extremes, the terminator byte and the original with one bit flipped. The flipped one
    // always differs from the byte in the file, even where another value happens to equal it.
    for (const int value : {0x00, 0xFF, 0x1A, file[at] ^ 0x10}) {
      Bytes changed = file;
      changed[at] = static_cast<unsigned char>(value);
      const auto decoded = decodeMag(changed);
      if (const auto* mag = std::get_if<DecodedMag>(&decoded)) {
        ASSERT_EQ(mag->pixels.size(), static_cast<std::size_t>(mag->width) * mag->height);
      }
    }
  }
}

}  // namespace
}  // namespace veldrin
