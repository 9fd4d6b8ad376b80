/*
 * Checks what infoText, infoJson, veldrinOptionsOf and screenModeWords say of MAG files and their
 * fields. Several tests start from sample(), turn it into bytes with handMadeMagFile, alter the
 * sample or cut the bytes, pass them through readMagInfo and compare the report. The expected
 * offsets and sizes in these tests follow from that one sample, so a change to its texts, size or
 * origin shifts numbers in several places. Damaged files must still report the fields read before
 * the damage.
 */
#include "preview/mag_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mag/mag_info.h"
#include "support/hand_made_mag.h"

namespace veldrin {
namespace {

using Bytes = std::vector<unsigned char>;

// A 6 x 2 picture of 16 colours at origin (8, 3), with a Shift_JIS name and comment.
test::HandMadeMag sample() {
  test::HandMadeMag mag;
  mag.screenMode = 0x00;
  mag.machineType = 0x03;
  mag.machineFlags = 0x81;
  mag.machineCode = "PC98";
  mag.userName = "\x8E\x52\x93\x63";                    // 山田
  mag.comment = "\x83\x52\x83\x81\x83\x93\x83\x67 ok";  // コメント ok
  mag.xStart = 8;
  mag.yStart = 3;
  // Columns 8 to 13 lie in the span of one flag byte, 8 to 15, so 8 columns are stored per line.
  // At 4 bits a pixel, two lines make the 8 bytes of pixel data: from the header on, 82 + 8 = 90
  // bytes, and with the header at 44 the file has 134.
  mag.width = 6;
  mag.height = 2;
  mag.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  mag.palette = test::distinctRgbPalette();
  return mag;
}

// The lines of sample() from the picture to the pixel data.
const char* const kSampleFields =
    "  picture:       6 x 2 pixels, 16 colours\n"
    "  stored lines:  8 columns, the picture from column 0\n"
    "  screen mode:   0x00 (16 colours)\n"
    "  machine:       code 'PC98', type 0x03, flags 0x81\n"
    "  origin:        8, 3\n"
    "  user name:     山田\n"
    "  comment:       コメント ok\n"
    "  palette:       48 bytes at header offset 32\n"
    "  flag A:        1 byte at header offset 80\n"
    "  flag B:        0 bytes at header offset 82\n"
    "  pixel data:    8 bytes at header offset 82\n";

TEST(MagReport, TextBlockOfAWholeFile) {
  test::HandMadeMag mag = sample();
  EXPECT_EQ(infoText("pics/a.mag", readMagInfo(test::handMadeMagFile(mag))),
            std::string("pics/a.mag\n"
                        "  file:          134 bytes, header at 44\n") +
                kSampleFields + "  after the end: nothing: the last section ends the file\n");
  mag.trailing = {0x1A, 0, 0};
  EXPECT_EQ(infoText("pics/a.mag", readMagInfo(test::handMadeMagFile(mag))),
            std::string("pics/a.mag\n"
                        "  file:          137 bytes, header at 44\n") +
                kSampleFields + "  after the end: 3 bytes past the last section\n");
}

// A damaged file keeps every field read before the damage; the block ends with it.
TEST(MagReport, DamagedFilesKeepTheFieldsRead) {
  const Bytes whole = test::handMadeMagFile(sample());
  // One byte less leaves 133 - 44 = 89 bytes from the header on, while the pixel data need 82 + 8
  // = 90.
  const Bytes shortPixels(whole.begin(), whole.end() - 1);
  Bytes wrongCopy = whole;
  // This is the top bit of flag A, at file offset 124. Sizes and offsets stay valid, so the damage
  // shows only once the flags are followed.
  wrongCopy[44 + 80] = 0x80;  // flag A asks for a flag B byte the file has not
  struct Case {
    const char* what;
    Bytes file;
    std::string block;
  };
  // A cut at 15 leaves 3 bytes of the name after the 8 of the signature and the 4 of the machine
  // code: 8E 52 gives 山 and the lone lead byte 93 is dropped. A cut at 40 ends 4 bytes before the
  // header at 44, with the name whole and no comment line.
  const Case cases[] = {
      {"no signature", Bytes{'M', 'A', 'K', 'I', '0', '1'},
       "a.mag\n"
       "  file:          6 bytes\n"
       "  damage:        no MAG signature\n"},
      {"cut in the user name", Bytes(whole.begin(), whole.begin() + 15),
       "a.mag\n"
       "  file:          15 bytes\n"
       "  machine:       code 'PC98'\n"
       "  user name:     山\n"
       "  damage:        the file ends inside the user name\n"},
      {"no 0x1A", Bytes(whole.begin(), whole.begin() + 40),
       "a.mag\n"
       "  file:          40 bytes\n"
       "  machine:       code 'PC98'\n"
       "  user name:     山田\n"
       "  damage:        no 0x1A after the user name and comment\n"},
      {"pixel data cut short", shortPixels,
       std::string("a.mag\n"
                   "  file:          133 bytes, header at 44\n") +
           kSampleFields +
           "  damage:        the pixel data lie outside the file: 8 bytes from header offset "
           "82, and the file holds 89 bytes from the header on\n"},
      {"damage met while decoding", wrongCopy,
       std::string("a.mag\n"
                   "  file:          134 bytes, header at 44\n") +
           kSampleFields + "  damage:        flag B runs short\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(infoText("a.mag", readMagInfo(c.file)), c.block);
  }
}

// No byte of a file or of its name reaches a terminal as a control character.
TEST(MagReport, ControlCharactersShowAsTheirPictures) {
  test::HandMadeMag mag = sample();
  mag.userName = "a\x1B[2Jb";
  mag.comment = "line\r\none\x7F\x07";
  const std::string block = infoText("x\x1B]0;y\x07.mag", readMagInfo(test::handMadeMagFile(mag)));
  // The line feed is not in this search because the block's own lines end with it; the comment's
  // line feed is covered by the exact match of its line below.
  EXPECT_EQ(block.find_first_of("\x1B\x07\x7F\r"), std::string::npos) << block;
  EXPECT_NE(block.find("x␛]0;y␇.mag\n"), std::string::npos) << block;
  EXPECT_NE(block.find("  user name:     a␛[2Jb\n"), std::string::npos) << block;
  EXPECT_NE(block.find("  comment:       line␍␊one␡␇\n"), std::string::npos) << block;
}

TEST(MagReport, JsonReadsBackWithEveryField) {
  test::HandMadeMag mag = sample();
  // Bits 0, 1 and 2 together: 200 lines doubles the shown height from 2 to 4, and 8 colours is
  // reported although the palette section keeps its 48 bytes, 16 entries of 3.
  mag.screenMode = 0x07;
  mag.comment = "quote \" backslash \\ tab \t \x83\x52";
  mag.trailing = {0, 0};
  const std::string line = infoJson("pics/\"b\".mag", readMagInfo(test::handMadeMagFile(mag)));
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one object, one line";
  const nlohmann::json json = nlohmann::json::parse(line);
  EXPECT_EQ(json["file"], "pics/\"b\".mag");
  // The sample's comment of 11 bytes is replaced; the 2 trailing bytes are added.
  EXPECT_EQ(json["fileSize"], 134 - 11 + mag.comment.size() + 2);
  EXPECT_EQ(json["signature"], true);
  EXPECT_EQ(json["width"], 6);
  EXPECT_EQ(json["height"], 2);
  EXPECT_EQ(json["storedWidth"], 8);
  EXPECT_EQ(json["leadingColumns"], 0);
  EXPECT_EQ(json["shownHeight"], 4);
  EXPECT_EQ(json["colours"], 8);
  EXPECT_EQ(json["screenMode"], 7);
  EXPECT_EQ(json["screenModeWords"],
            (std::vector<std::string>{"200 lines", "8 colours", "digital"}));
  EXPECT_EQ(json["machineCode"], "PC98");
  EXPECT_EQ(json["machineType"], 3);
  EXPECT_EQ(json["machineFlags"], 0x81);
  EXPECT_EQ(json["origin"]["x"], 8);
  EXPECT_EQ(json["origin"]["y"], 3);
  EXPECT_EQ(json["userName"], "山田");
  EXPECT_EQ(json["comment"], "quote \" backslash \\ tab \t コ");
  // The new comment has 28 bytes, so the header moves from 44 to 61 and the file size above comes
  // to 153.
  EXPECT_EQ(json["headerOffset"], 44 - 11 + mag.comment.size());
  EXPECT_EQ(json["sections"]["palette"]["size"], 48);
  EXPECT_EQ(json["sections"]["flagA"]["offset"], 80);
  EXPECT_EQ(json["sections"]["flagA"]["size"], 1);
  EXPECT_EQ(json["sections"]["flagB"]["size"], 0);
  EXPECT_EQ(json["sections"]["pixelData"]["offset"], 82);
  EXPECT_EQ(json["sections"]["pixelData"]["size"], 8);
  EXPECT_EQ(json["bytesPastLastSection"], 2);
  // The key has to be present with null for a whole file: json is const, and operator[] on a const
  // object must not be asked for a missing key.
  EXPECT_TRUE(json["damage"].is_null());
}

TEST(MagReport, JsonOfADamagedFileHoldsWhatWasRead) {
  const Bytes whole = test::handMadeMagFile(sample());
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> keys;
    const char* damage;
  };
  // A cut at 60 ends 16 bytes into the header at 44, after the texts, so comment and headerOffset
  // are present but none of the header's own fields.
  const Case cases[] = {
      {"empty", {}, {"file", "fileSize", "signature", "damage"}, "no MAG signature"},
      {"no 0x1A",
       Bytes(whole.begin(), whole.begin() + 40),
       {"file", "fileSize", "signature", "machineCode", "userName", "damage"},
       "no 0x1A after the user name and comment"},
      {"cut in the header",
       Bytes(whole.begin(), whole.begin() + 60),
       {"file", "fileSize", "signature", "machineCode", "userName", "comment", "headerOffset",
        "damage"},
       "the file ends inside the header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file name that is no UTF-8 (a Shift_JIS name from an old disk) still gives JSON.
    const nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(infoJson("\x8E\x52.mag", readMagInfo(c.file)));
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // ordered_json keeps the order of the text, so this checks the order of the keys as well as
    // which ones are written.
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(json["damage"], c.damage);
    // The name is taken as UTF-8, not as Shift_JIS: 8E is no valid start and becomes U+FFFD, and
    // 52 is the letter R.
    EXPECT_EQ(json["file"], "\uFFFDR.mag");
  }
}

// veldrin's options give back what its command line can: one word of printable text that
// converts back to the same bytes, and the origin as signed numbers.
TEST(MagReport, VeldrinOptionsOfTheTextsAndTheOrigin) {
  struct Case {
    const char* what;
    std::string userNameField;
    std::string comment;
    std::uint16_t x, y;
    std::string options;
    std::string refused;
  };
  // Origins are 16-bit values read as signed: 65532 becomes -4 and 65535 becomes -1. Trailing
  // blanks of the name field are dropped, an empty comment gives no -c, and a single quote closes
  // the quoted word, is escaped and opens it again. If a text is refused, options stays empty,
  // even for the origin.
  const Case cases[] = {
      {"plain", "ALICE             ", "Sunset", 8, 4, "-o8,4 -uALICE -cSunset", ""},
      {"no name, no comment", std::string(18, ' '), "", 0, 0, "-o0,0 -u", ""},
      {"Shift_JIS in UTF-8, quoted", "\x8E\x52\x93\x63", "\x83\x52", 65532, 65535,
       "-o-4,-1 -u'山田' -c'コ'", ""},
      {"the highest positive origin", "a", "", 32764, 32767, "-o32764,32767 -ua", ""},
      {"a quote and shell characters", "it's", "$(x)*", 0, 0, "-o0,0 -u'it'\\''s' -c'$(x)*'", ""},
      {"a blank inside the name", "two words", "", 0, 0, "", "user name"},
      {"a tab in the comment", "a", "x\ty", 0, 0, "", "comment"},
      {"a control character in both", "a\x1B", "\x7F", 0, 0, "", "user name and comment"},
      {"a byte that is no Shift_JIS", "\x80", "", 0, 0, "", "user name"},
      {"a lead byte without its trail", "ab\x81", "", 0, 0, "", "user name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MagHeader header;
    header.xStart = c.x;
    header.yStart = c.y;
    const VeldrinOptions options = veldrinOptionsOf(c.userNameField, c.comment, header);
    EXPECT_EQ(options.options, c.options);
    EXPECT_EQ(options.refused, c.refused);
  }
}

TEST(MagInfo, ScreenModeInWords) {
  struct Case {
    std::uint8_t mode;
    std::vector<std::string> words;
  };
  // Words follow the bits from 0 up. 16 colours is said only when neither 0x02 nor 0x80 is set,
  // and it comes first; 0xFF sets both and gets both 8 colours and 256 colours.
  const Case cases[] = {
      {0x00, {"16 colours"}},
      {0x01, {"16 colours", "200 lines"}},
      {0x02, {"8 colours"}},
      {0x04, {"16 colours", "digital"}},
      {0x80, {"256 colours"}},
      {0x81, {"200 lines", "256 colours"}},
      {0x07, {"200 lines", "8 colours", "digital"}},
      {0x48, {"16 colours", "bit 3", "bit 6"}},
      {0xFF,
       {"200 lines", "8 colours", "digital", "bit 3", "bit 4", "bit 5", "bit 6", "256 colours"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(screenModeWords(c.mode), c.words);
  }
}

}  // namespace
}  // namespace veldrin
