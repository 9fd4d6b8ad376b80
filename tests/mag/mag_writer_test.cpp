/*
 * Converts small pictures to MAG files through convertToMag and checks the bytes, the header
 * fields and the console output against values worked out by hand. The helpers append
 * little-endian values to an expected file or read them back from a produced one. Offsets in the
 * header count from the header itself, which begins at byte 32 when there is no comment, so the
 * tests add 32 to reach a section. The last two tests limit the output capacity to make a chosen
 * write fail, and compare the message it leaves.
 */
#include "mag/mag_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mag_conversion.h"

namespace veldrin {
namespace {

using test::consoleBytes;
using test::convertToMag;
using test::MagConversion;
using test::MagOptions;
using test::MagPicture;

using Bytes = std::vector<unsigned char>;

void append(Bytes& bytes, std::string_view text) {
  for (const char c : text) bytes.push_back(static_cast<unsigned char>(c));
}

void appendWord16(Bytes& bytes, unsigned value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void appendWord32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Reads through at(), so a file that is too short throws and fails the test instead of giving a
// value from beyond its end.
std::uint32_t word32At(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                                    bytes.at(at + 3) << 24);
}

unsigned word16At(const Bytes& bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8;
}

// The range is not checked: at + size must not exceed the number of bytes.
Bytes section(const Bytes& bytes, std::size_t at, std::size_t size) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
          bytes.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// A width or height of 0 gives a picture without pixels, which the header test relies on.
MagPicture oneColour(int width, int height, unsigned char colour = 7) {
  return {width, height, Bytes(static_cast<std::size_t>(width * height), colour), {}};
}

TEST(MagWriter, WritesTheWholeFileOfAnEightByTwoImageOfOneColour) {
  MagPicture picture = oneColour(8, 2, 0xC5);
  picture.palette = test::distinctPalette();
  // Three different components make a wrong order visible in the bytes of entry 5.
  picture.palette[5] = {255, 0, 128};  // red, green, blue
  const MagConversion result = convertToMag(picture);
  ASSERT_FALSE(result.failure);

  Bytes expected;
  append(expected, "MAKI02  ZOLT ");
  append(expected, "tester            ");  // the user name field, 18 bytes
  expected.push_back(0x1A);
  for (unsigned byte : {0x00, 0x00, 0x00, 0x80})
    expected.push_back(static_cast<unsigned char>(byte));
  for (unsigned word : {0, 0, 7, 1}) appendWord16(expected, word);  // xStart yStart xEnd yEnd
  // Flag A, flag B and its size, then the pixel data and their size. Flag B has 3 bytes from 802
  // on, and one more makes the length even, so the pixel data begin at 806; they are a single unit
  // of 2 bytes.
  for (std::uint32_t value : {800, 802, 3, 806, 2}) appendWord32(expected, value);
  for (const PaletteEntry& entry : picture.palette) {  // green, red, blue
    for (std::int16_t component : {entry.green, entry.red, entry.blue}) {
      expected.push_back(static_cast<unsigned char>(component));
    }
  }
  for (unsigned byte : {0xE0, 0x00}) expected.push_back(static_cast<unsigned char>(byte));  // A
  for (unsigned byte : {0x01, 0x11, 0x40, 0x00})
    expected.push_back(static_cast<unsigned char>(byte));
  for (unsigned byte : {0xC5, 0xC5}) expected.push_back(static_cast<unsigned char>(byte));
  // 32 bytes before the header, 32 of header, 768 of palette, then 2 + 4 + 2. This checks the
  // expectation itself before the files are compared.
  ASSERT_EQ(expected.size(), 840u);
  EXPECT_EQ(result.file, expected);
  EXPECT_EQ(section(result.file, 32 + 32 + 15, 3), (Bytes{0x00, 0xFF, 0x80}));  // entry 5
  // Each progress line ends in a carriage return so that the next overwrites it, and the message
  // after them begins with a line feed to leave that line.
  EXPECT_EQ(result.console, consoleBytes("フラグＢを生成しています。\n"
                                         "（   0）ＬＩＮＥ生成中。\r"
                                         "（   1）ＬＩＮＥ生成中。\r"
                                         "\nフラグＡを生成しています。\n"
                                         "ＭＡＧファイルを生成しています。\n"));
}

TEST(MagWriter, HeaderFollowsGeometryAndOrigin) {
  struct Case {
    int width;
    int height;
    int originX;
    int originY;
    unsigned xEnd;
    unsigned yEnd;
    std::uint32_t flagBOffset;  // 800 + flag A bytes, made even
  };
  const Case cases[] = {
      {640, 400, 0, 0, 639, 399, 8800},
      {640, 400, 8, 5, 647, 404, 8800},
      {98, 2, 0, 0, 97, 1, 808},     // N = 50, A = 7: a zero byte follows
      {98, 3, 0, 0, 97, 2, 810},     // N = 75, A = 10
      {4, 1, 0, 0, 3, 0, 802},       // N = 1
      {0, 3, 0, 0, 0xFFFF, 2, 800},  // no columns: xEnd is xStart - 1 in 16 bits
      {8, 0, 4, 0, 11, 0xFFFF, 800},
      {8, 2, 65532, 65535, 3, 0, 802},  // the coordinates wrap in 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " x " << c.height << " at " << c.originX << ", " << c.originY);
    MagOptions options;
    options.readOriginX = c.originX;
    options.readOriginY = c.originY;
    const MagConversion result = convertToMag(oneColour(c.width, c.height), options);
    ASSERT_FALSE(result.failure);
    const Bytes& file = result.file;
    EXPECT_EQ(section(file, 32, 4), (Bytes{0, 0, 0, 0x80}));
    EXPECT_EQ(word16At(file, 36), static_cast<unsigned>(c.originX & 0xFFFF));
    EXPECT_EQ(word16At(file, 38), static_cast<unsigned>(c.originY & 0xFFFF));
    EXPECT_EQ(word16At(file, 40), c.xEnd);
    EXPECT_EQ(word16At(file, 42), c.yEnd);
    EXPECT_EQ(word32At(file, 44), 800u);
    EXPECT_EQ(word32At(file, 48), c.flagBOffset);
    const std::uint32_t flagBSize = word32At(file, 52);
    // The size in the header is the true one and may be odd, but the next section begins at an
    // even offset.
    EXPECT_EQ(word32At(file, 56), c.flagBOffset + flagBSize + flagBSize % 2);
    // The pixel data are the last section and get no padding, so the file ends exactly where the
    // header says.
    EXPECT_EQ(file.size(), 32 + word32At(file, 56) + word32At(file, 60));
  }
}

TEST(MagWriter, AnOddFlagBEndsInTheByteBehindThePackedBytes) {
  // Raw flags 0x01 0x11 / 0x01 0x41: XOR results 0x01 0x11 0x00 0x50. Behind the three
  // packed bytes lies the raw byte 0x41 that no packed byte reached.
  MagPicture picture = oneColour(8, 2);
  // In units of two pixels: 1 2 is stored, the next copies it from the left, the third copies 7 7
  // from the line above and the fourth copies the third. That gives the flags 0x01 0x41.
  const Bytes secondLine = {1, 2, 1, 2, 7, 7, 7, 7};
  std::copy(secondLine.begin(), secondLine.end(), picture.pixels.begin() + 8);
  const MagConversion result = convertToMag(picture);
  ASSERT_FALSE(result.failure);
  EXPECT_EQ(word32At(result.file, 48), 802u);
  EXPECT_EQ(word32At(result.file, 52), 3u);    // flagBSize
  EXPECT_EQ(word32At(result.file, 56), 806u);  // pixelDataOffset: 4 bytes of flag B
  // The XOR results are nonzero, nonzero, zero, nonzero, so the bits are 1101 and the byte is
  // 0xD0.
  EXPECT_EQ(section(result.file, 32 + 800, 2), (Bytes{0xD0, 0x00}));
  EXPECT_EQ(section(result.file, 32 + 802, 4), (Bytes{0x01, 0x11, 0x50, 0x41}));
  // Only two units are stored: the first of the picture and the first of the second line.
  EXPECT_EQ(section(result.file, 32 + 806, 4), (Bytes{7, 7, 1, 2}));
  EXPECT_EQ(result.file.size(), 842u);
}

TEST(MagWriter, AFlagBOfNoBytesLeavesNoSection) {
  // Two different units on one line: the raw flag byte 0x00 XOR nothing above is 0.
  const MagConversion result = convertToMag({4, 1, {1, 2, 3, 4}, {}});
  ASSERT_FALSE(result.failure);
  EXPECT_EQ(word32At(result.file, 52), 0u);
  // With no bytes in flag B, both sections have the same offset.
  EXPECT_EQ(word32At(result.file, 56), word32At(result.file, 48));
  EXPECT_EQ(section(result.file, 32 + 800, 6), (Bytes{0x00, 0x00, 1, 2, 3, 4}));
}

TEST(MagWriter, ACommentShiftsTheHeaderButNoOffsetInIt) {
  const MagConversion plain = convertToMag(oneColour(8, 2));
  MagOptions options;
  options.comment = "abc";
  const MagConversion commented = convertToMag(oneColour(8, 2), options);
  ASSERT_FALSE(commented.failure);
  // The separating space and three letters. The size is settled first because the sections below
  // are cut without a range check.
  ASSERT_EQ(commented.file.size(), plain.file.size() + 4);
  EXPECT_EQ(section(commented.file, 0, 31), section(plain.file, 0, 31));
  // Byte 31 is the separator when there is a comment and the terminator when there is none; a
  // reader tells the two apart by it.
  EXPECT_EQ(section(commented.file, 31, 5), (Bytes{0x20, 'a', 'b', 'c', 0x1A}));
  EXPECT_EQ(plain.file[31], 0x1A);
  // From the header on, the files must be identical, offsets included, although the header now
  // begins at 36 instead of 32.
  EXPECT_EQ(section(commented.file, 36, plain.file.size() - 32),
            section(plain.file, 32, plain.file.size() - 32));
}

TEST(MagWriter, TheUserNameFieldHoldsEighteenBytes) {
  struct Case {
    const char* name;
    const char* field;
  };
  // Short names are filled up with spaces and long ones cut at 18 bytes, so the terminator stays
  // at byte 31 whatever the name.
  const Case cases[] = {
      {"sakai", "sakai             "},
      {"", "                  "},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MagOptions options;
    options.userName = c.name;
    const MagConversion result = convertToMag(oneColour(4, 1), options);
    const Bytes field = section(result.file, 13, 18);
    EXPECT_EQ(std::string(field.begin(), field.end()), c.field);
    EXPECT_EQ(result.file.at(31), 0x1A);
  }
}

// The 8 x 2 image with the comment "abc": signature 0-12, user name 13-30, separator 31,
// comment 32-34, terminator 35, header 36-67, palette 68-835, flag A 836-837,
// flag B 838-841, pixel data 842-843: 844 bytes.
TEST(MagWriter, AFailingWriteReportsTheCodeOfTheWriteDuringWhichTheMediumFilled) {
  struct Case {
    std::size_t capacity;
    Message failure;
  };
  // A capacity equal to the offset of a byte lets everything before it through and fails on that
  // byte: 12 cuts the 13-byte signature short, while 13 just holds it and fails on the user name.
  // The palette is written one component at a time, so its three codes repeat: 68, 69, 70 and then
  // 71 is the first again.
  const Case cases[] = {
      {0, Message::kWrite1},    {12, Message::kWrite1},    {13, Message::kWrite2},
      {30, Message::kWrite2},   {31, Message::kWrite3_1},  {32, Message::kWrite3_2},
      {34, Message::kWrite3_2}, {35, Message::kWrite4},    {36, Message::kWrite5},
      {67, Message::kWrite5},   {68, Message::kWrite6_1},  {69, Message::kWrite6_2},
      {70, Message::kWrite6_3}, {71, Message::kWrite6_1},  {835, Message::kWrite6_3},
      {836, Message::kWrite7},  {837, Message::kWrite7},   {838, Message::kWrite8},
      {841, Message::kWrite8},  {842, Message::kWrite9_1}, {843, Message::kWrite9_1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    MagOptions options;
    options.comment = "abc";
    options.outputCapacity = c.capacity;
    const MagConversion result = convertToMag(oneColour(8, 2), options);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(*result.failure, c.failure);
    EXPECT_EQ(messageText(c.failure).status, ExitStatus::kWriteFailed);
    EXPECT_EQ(result.file.size(), c.capacity);  // nothing is written after the failure
    const std::string message = consoleBytes(messageText(c.failure).text);
    // Without this check the subtraction below would wrap for a console output shorter than the
    // message.
    ASSERT_GE(result.console.size(), message.size());
    EXPECT_EQ(result.console.substr(result.console.size() - message.size()), message);
  }
  MagOptions options;
  options.comment = "abc";
  // Exactly the size of the file: a medium that is full after the last byte is not a failure.
  options.outputCapacity = 844;
  const MagConversion exact = convertToMag(oneColour(8, 2), options);
  EXPECT_FALSE(exact.failure);
  EXPECT_EQ(exact.file.size(), 844u);
}

TEST(MagWriter, PixelDataFailuresInAFullAndInTheLastChunkShareTheirMessage) {
  // 15001 stored units: chunk 0 is full and chunk 1 holds one unit.
  const MagPicture picture = test::pictureStoringUnits(200, 160, 15001);
  // The length of flag B depends on the picture, so a run without a limit finds where the pixel
  // data begin.
  const MagConversion whole = convertToMag(picture);
  ASSERT_FALSE(whole.failure);
  const std::size_t pixelDataAt = 32 + word32At(whole.file, 56);
  ASSERT_EQ(whole.file.size(), pixelDataAt + 30002);
  // The first and the last byte of chunk 0, which holds 15000 units or 30000 bytes, then the two
  // bytes of the one unit in chunk 1.
  for (const std::size_t capacity :
       {pixelDataAt, pixelDataAt + 29999, pixelDataAt + 30000, pixelDataAt + 30001}) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity);
    MagOptions options;
    options.outputCapacity = capacity;
    const MagConversion result = convertToMag(picture, options);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(*result.failure, Message::kWrite9_1);
    EXPECT_TRUE(
        result.console.ends_with(consoleBytes("ＭＡＧファイルの書き込みに失敗しました(9-1)．\n")));
  }
}

}  // namespace
}  // namespace veldrin
