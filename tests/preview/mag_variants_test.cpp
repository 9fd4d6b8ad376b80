// Every documented variant of MAG file, made by the project's own writer and by hand-built
// bytes: what --info says of it, and the palette PNG's indices read back through libpng.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/messages.h"
#include "mag/mag_decoder.h"
#include "mag/mag_info.h"
#include "platform/files.h"
#include "preview/mag_picture.h"
#include "preview/mag_report.h"
#include "preview/png_writer.h"
#include "support/hand_made_mag.h"
#include "support/mag_conversion.h"
#include "support/png_indices.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

using Bytes = std::vector<unsigned char>;

using test::kPreview;

// The fixed seed makes the same pixels in every run. Indices run from 0 to colours - 1; colours
// must be 1 to 256, since 0 would divide by zero and indices above 255 would be cut to a byte.
std::vector<std::uint8_t> noise(std::size_t count, unsigned colours, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> pixels(count);
  for (std::uint8_t& pixel : pixels) pixel = static_cast<std::uint8_t>(random() % colours);
  return pixels;
}

Palette paletteOf(const RgbPalette& rgb) {
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {rgb[i][0], rgb[i][1], rgb[i][2]};
  }
  return palette;
}

// One file with what is expected of it. colours is the number of palette entries in the PNG, 16 or
// 256, so it is 16 for an 8-colour file too; doubled says that each line is shown twice.
struct Variant {
  const char* what;
  Bytes file;
  std::vector<std::uint8_t> pixels;  // as stored, width x height
  std::uint32_t width, height, colours;
  bool doubled;
  std::string info;  // the block's lines from the picture to the origin
};

// A hand-made file of the given screen mode with noise of its colours.
Variant handMade(const char* what, std::uint8_t screenMode, std::uint16_t width,
                 std::uint16_t height, std::uint16_t xStart, std::string info) {
  test::HandMadeMag mag;
  mag.screenMode = screenMode;
  mag.machineType = 0x99;
  mag.machineFlags = 0x12;
  mag.xStart = xStart;
  mag.yStart = 7;
  mag.width = width;
  mag.height = height;
  // Bit 0x80 wins over 0x02: 0xC8 gives 256 colours, 0x06 gives 8 and 0x00 gives 16.
  const unsigned colours = (screenMode & 0x80) != 0 ? 256 : (screenMode & 0x02) != 0 ? 8 : 16;
  // The width is widened before the product, which as int could overflow for large sizes. Mode
  // plus width gives each hand-made variant below its own seed, such as 1 + 13 = 14.
  mag.pixels = noise(std::size_t{width} * height, colours, screenMode + width);
  mag.palette = test::distinctRgbPalette();
  return {what,
          test::handMadeMagFile(mag),
          mag.pixels,
          width,
          height,
          (screenMode & 0x80) != 0 ? 256u : 16u,
          (screenMode & 0x01) != 0,
          std::move(info)};
}

// The stored columns in the expected texts follow from whole flag bytes, 8 columns each at 16 or 8
// colours and 4 each at 256. The first picture covers columns 8 to 69, which takes 8 to 71, so 64
// are stored.
std::vector<Variant> variants() {
  std::vector<Variant> all;
  // The project's own writer: 256 colours, a width of 4k+2, an origin and a comment.
  test::MagPicture picture{62, 40, noise(62 * 40, 256, 1), paletteOf(test::distinctRgbPalette())};
  test::MagOptions options;
  options.readOriginX = 8;
  options.readOriginY = 5;
  options.comment = "made here";
  const Bytes written = test::convertToMag(picture, options).file;
  all.push_back({"256 colours by the writer", written, picture.pixels, 62, 40, 256, false,
                 "  picture:       62 x 40 pixels, 256 colours\n"
                 "  stored lines:  64 columns, the picture from column 0\n"
                 "  screen mode:   0x80 (256 colours)\n"
                 "  machine:       code 'ZOLT', type 0x00, flags 0x00\n"
                 "  origin:        8, 5\n"});
  Bytes twoHundred = written;
  // The header is at 42 here and its byte 3 is the mode, so 0x80 becomes 0x81. The stored pixels
  // do not change; only the shown height doubles, from 40 to 80.
  twoHundred[32 + 10 + 3] |= 0x01;  // screen mode, in the header after the comment
  all.push_back({"256 colours for 200 lines, by the writer", twoHundred, picture.pixels, 62, 40,
                 256, true,
                 "  picture:       62 x 40 pixels, 256 colours, shown 62 x 80\n"
                 "  stored lines:  64 columns, the picture from column 0\n"
                 "  screen mode:   0x81 (200 lines, 256 colours)\n"
                 "  machine:       code 'ZOLT', type 0x00, flags 0x00\n"
                 "  origin:        8, 5\n"});
  // Columns 0 to 23 fill three flag bytes exactly, so the block has no line about stored lines.
  all.push_back(handMade("16 colours", 0x00, 24, 5, 0,
                         "  picture:       24 x 5 pixels, 16 colours\n"
                         "  screen mode:   0x00 (16 colours)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        0, 7\n"));
  all.push_back(handMade("16 colours for 200 lines, an odd width", 0x01, 13, 4, 16,
                         "  picture:       13 x 4 pixels, 16 colours, shown 13 x 8\n"
                         "  stored lines:  16 columns, the picture from column 0\n"
                         "  screen mode:   0x01 (16 colours, 200 lines)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        16, 7\n"));
  all.push_back(handMade("8 colours, digital", 0x06, 16, 3, 0,
                         "  picture:       16 x 3 pixels, 8 colours\n"
                         "  screen mode:   0x06 (8 colours, digital)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        0, 7\n"));
  // Columns 12 to 21 need 8 to 23: 16 are stored, and the picture starts 12 - 8 = 4 columns into
  // them.
  all.push_back(handMade("8 colours for 200 lines, starting inside a flag byte", 0x03, 10, 2, 12,
                         "  picture:       10 x 2 pixels, 8 colours, shown 10 x 4\n"
                         "  stored lines:  16 columns, the picture from column 4\n"
                         "  screen mode:   0x03 (200 lines, 8 colours)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        12, 7\n"));
  // At 256 colours a flag byte spans 4 columns, so columns 2 to 10 need 0 to 11, 12 in all. Bits 3
  // and 6 are named by number and must not stop the decoder.
  all.push_back(handMade("256 colours by hand, unknown bits", 0xC8, 9, 3, 2,
                         "  picture:       9 x 3 pixels, 256 colours\n"
                         "  stored lines:  12 columns, the picture from column 2\n"
                         "  screen mode:   0xC8 (bit 3, bit 6, 256 colours)\n"
                         "  machine:       code 'TEST', type 0x99, flags 0x12\n"
                         "  origin:        2, 7\n"));
  return all;
}

TEST(MagVariants, InfoBlockAndPaletteIndicesOfEach) {
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.what);
    const std::string block = infoText("v.mag", readMagInfo(v.file));
    const std::size_t from = block.find("  picture:");
    const std::size_t to = block.find("  user name:");
    ASSERT_NE(from, std::string::npos) << block;
    // The whole stretch is compared, so a line about stored lines that should not be there fails
    // as well.
    EXPECT_EQ(block.substr(from, to - from), v.info);
    EXPECT_NE(block.find("  after the end: nothing: the last section ends the file\n"),
              std::string::npos)
        << block;

    auto decoded = decodeMag(v.file);
    // decodeMag returns either the picture or the text of its failure; the text is fetched only
    // when the check fails, which is when the variant holds it.
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
    DecodedMag& mag = std::get<DecodedMag>(decoded);
    // Changes mag in place, and has to come before indexedPictureOf so that a 200-line picture
    // reaches the PNG with each line twice.
    showAsOnScreen(mag);
    MemoryOutput out;
    ASSERT_EQ(writeIndexPng(out, indexedPictureOf(mag), "veldrin-preview"), std::nullopt);
    const test::PngIndices png = test::readPngIndices(out.bytes());
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.width, v.width);
    EXPECT_EQ(png.height, v.doubled ? 2 * v.height : v.height);
    EXPECT_EQ(png.palette.size(), v.colours);
    EXPECT_EQ(png.palette[1], mag.palette[1]);
    std::vector<std::uint8_t> shown;
    for (std::uint32_t y = 0; y < png.height; ++y) {
      const auto line = v.pixels.begin() + (v.doubled ? y / 2 : y) * v.width;
      shown.insert(shown.end(), line, line + v.width);
    }
    EXPECT_TRUE(png.indices == shown);
  }
}

// The same through the program: its --info block and its palette PNG, read by libpng.
TEST(MagVariants, TheProgramListsAndShowsEach) {
  if (kPreview.empty()) GTEST_SKIP() << "built without veldrin-preview";
  const ScratchDirectory folder;
  for (const Variant& v : variants()) {
    SCOPED_TRACE(v.what);
    // Each round replaces v.mag and leaves v.png behind, so from the second variant on the program
    // has to write over an existing PNG.
    test::writeFileBytes(folder.pathOf("v.mag"), v.file);
    const ProgramOutcome info = runExecutable(kPreview, {"--info", "v.mag"}, {}, folder.path());
    EXPECT_EQ(info.status, 0) << info.errors;
    EXPECT_NE(info.output.find(v.info), std::string::npos) << info.output;
    EXPECT_EQ(info.output.rfind("v.mag\n", 0), 0u) << info.output;
    const ProgramOutcome png = runExecutable(kPreview, {"v.mag"}, {}, folder.path());
    ASSERT_EQ(png.status, 0) << png.errors;
    const std::uint32_t height = v.doubled ? 2 * v.height : v.height;
    EXPECT_EQ(png.output, "wrote 'v.png' (" + std::to_string(v.width) + " x " +
                              std::to_string(height) + " pixels)\n");
    const auto bytes = test::readFileBytes(folder.pathOf("v.png"));
    ASSERT_TRUE(bytes);
    const test::PngIndices read = test::readPngIndices(*bytes);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.colourType, 3);
    EXPECT_EQ(read.bitDepth, v.colours == 256 ? 8 : 4);
    EXPECT_EQ(read.palette.size(), v.colours);
    EXPECT_EQ(read.height, height);
    std::vector<std::uint8_t> shown;
    for (std::uint32_t y = 0; y < height; ++y) {
      const auto line = v.pixels.begin() + (v.doubled ? y / 2 : y) * v.width;
      shown.insert(shown.end(), line, line + v.width);
    }
    EXPECT_TRUE(read.indices == shown);
  }
}

// A header that claims more than its file holds is named, with its numbers, by the PNG run
// and by --info alike.
TEST(MagVariants, TheProgramNamesAHeaderThatClaimsMoreThanItsFile) {
  if (kPreview.empty()) GTEST_SKIP() << "built without veldrin-preview";
  test::HandMadeMag small;
  small.screenMode = 0x00;
  small.width = 8;
  small.height = 2;
  small.pixels.assign(16, 5);
  // From the header on: 32 bytes of header, 48 of palette, 1 of flag A, 1 to reach an even offset
  // and 8 of pixels, 90 in all. The same picture at 256 colours has 768 bytes of palette and 16 of
  // pixels, so 818.
  const Bytes sixteen = test::handMadeMagFile(small);
  small.screenMode = 0x80;
  const Bytes full = test::handMadeMagFile(small);
  constexpr std::size_t h = 32;  // the header's offset in these files
  // Takes the file by value and returns a changed copy, so sixteen and full stay whole for the
  // other cases. The low byte goes first: 999 is stored as E7 03.
  const auto put16 = [](Bytes file, std::size_t at, std::uint16_t value) {
    file[at] = static_cast<unsigned char>(value & 0xFF);
    file[at + 1] = static_cast<unsigned char>(value >> 8);
    return file;
  };
  struct Case {
    const char* what;
    Bytes file;
    std::string damage;
  };
  Bytes claims256 = sixteen;
  claims256[h + 3] = 0x80;
  // The mode was left at 0x80 by full and is set back here. With 800 bytes added, the 768 bytes of
  // the claimed palette fit in the file, so the damage found is that flag A, still at 80, begins
  // before the palette's end at 800.
  small.screenMode = 0x00;
  small.trailing.assign(800, 0);
  Bytes claims256Long = test::handMadeMagFile(small);
  claims256Long[h + 3] = 0x80;
  Bytes flagBPastTheEnd = full;
  flagBPastTheEnd[h + 20] = 0x40;  // flag B's size
  // The 100 palette bytes of the first case hold 33 whole entries of 3; the second has 90 - 32 =
  // 58 bytes, 19 entries. The header stores the last column and line, so 999 means 1000 columns:
  // two lines of 250 flag bytes need 500 bits of flag A, 63 bytes. A last line of 4000 means 4001
  // lines of one flag byte each, so 501 bytes.
  const Case cases[] = {
      {"a palette shorter than its colours", Bytes(full.begin(), full.begin() + h + 32 + 100),
       "the file ends inside the palette, after 33 of its 256 colours"},
      {"256 colours over a palette of 16", claims256,
       "the file ends inside the palette, after 19 of its 256 colours"},
      {"256 colours over a palette of 16, sections within", claims256Long,
       "flag A begins at header offset 80, inside the header or the palette of 256 colours, "
       "which end at 800"},
      {"flag B past the end", flagBPastTheEnd,
       "flag B lies outside the file: 64 bytes from header offset 802, and the file holds 818 "
       "bytes from the header on"},
      {"a width its flags do not hold", put16(full, h + 8, 999),
       "flag A for 1000 x 2 pixels lies outside the file: 63 bytes from header offset 800, and "
       "the file holds 818 bytes from the header on"},
      {"a height its flags do not hold", put16(sixteen, h + 10, 4000),
       "flag A for 8 x 4001 pixels lies outside the file: 501 bytes from header offset 80, and "
       "the file holds 90 bytes from the header on"},
  };
  const ScratchDirectory folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFileBytes(folder.pathOf("v.mag"), c.file);
    const ProgramOutcome png = runExecutable(kPreview, {"v.mag"}, {}, folder.path());
    EXPECT_EQ(png.status, 4);
    EXPECT_EQ(png.errors,
              "veldrin-preview: 'v.mag' is damaged or not a MAG file: " + c.damage + "\n");
    // The same exit status is expected, but --info puts the damage into its block on the output,
    // while the PNG run above puts it into its errors.
    const ProgramOutcome info = runExecutable(kPreview, {"--info", "v.mag"}, {}, folder.path());
    EXPECT_EQ(info.status, 4);
    EXPECT_NE(info.output.find("\n  damage:        " + c.damage + "\n"), std::string::npos)
        << info.output;
    // Neither run may leave a PNG or a temporary file beside the input.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"v.mag"});
  }
}

// A file veldrin wrote, turned into the picture veldrin reads and converted again with the
// same origin, user name and comment, gives back the same bytes.
TEST(MagVariants, VeldrinPictureConvertsBackToTheSameBytes) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<std::uint8_t> pixels;
    test::MagOptions options;
  };
  test::MagOptions named;
  named.userName = "\x8E\x52\x93\x63";
  named.comment = "a comment";
  named.readOriginX = 640;
  named.readOriginY = 65535;
  const Case cases[] = {
      {"a width of 4k", 64, 30, noise(64 * 30, 256, 2), {}},
      {"a width of 4k+2 keeps its blank columns", 66, 17, noise(66 * 17, 256, 3), named},
      {"a width of 2", 2, 9, noise(2 * 9, 4, 4), named},
      {"the widest, few colours", 2048, 3, noise(2048 * 3, 3, 5), {}},
      {"one colour", 10, 40, std::vector<std::uint8_t>(400, 7), {}},
  };
  const Palette palette = paletteOf(test::distinctRgbPalette());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = test::convertToMag({c.width, c.height, c.pixels, palette}, c.options).file;
    const auto decoded = decodeMag(file);
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded));
    const VeldrinPicture back = veldrinPictureOf(std::get<DecodedMag>(decoded), "a.mag");
    // An even width needs no added column, so there is nothing to note and the width must come
    // back unchanged.
    EXPECT_EQ(back.note, "");
    EXPECT_EQ(back.width, static_cast<std::uint32_t>(c.width));
    const test::MagPicture again{static_cast<int>(back.width), static_cast<int>(back.height),
                                 back.indices, paletteOf(back.palette)};
    // Byte equality covers the palette, the order of the indices and the header at once; the texts
    // and the origin come from c.options, not from the decoded file.
    EXPECT_TRUE(test::convertToMag(again, c.options).file == file);
  }
}

// The same over the samples of real TIFF writers that veldrin converts.
TEST(MagVariants, VeldrinPictureOfEverySampleConvertsBack) {
  const std::filesystem::path folder =
      std::filesystem::path(VELDRIN_SOURCE_DIR) / "tests/fixtures/samples/tiff";
  test::MagOptions options;
  options.userName = "sample";
  options.comment = "from a sample";
  std::size_t converted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes tiff{std::istreambuf_iterator<char>(in), {}};
    const test::MagConversion first = test::convertTiffToMag(tiff, options);
    // Refusals are allowed, so converted counts the samples that went all the way; the check at
    // the end keeps the test from passing on an empty folder or on refusals alone.
    if (first.failure) continue;  // a sample veldrin refuses
    const auto decoded = decodeMag(first.file);
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded));
    const VeldrinPicture back = veldrinPictureOf(std::get<DecodedMag>(decoded), "s.mag");
    const test::MagPicture again{static_cast<int>(back.width), static_cast<int>(back.height),
                                 back.indices, paletteOf(back.palette)};
    EXPECT_TRUE(test::convertToMag(again, options).file == first.file);
    ++converted;
  }
  EXPECT_GT(converted, 10u);
}

TEST(MagVariants, VeldrinPictureOfWhatVeldrinCannotTake) {
  test::HandMadeMag mag;
  mag.width = 7;
  mag.height = 2;
  mag.pixels = noise(14, 256, 6);
  auto decoded = decodeMag(test::handMadeMagFile(mag));
  const VeldrinPicture odd = veldrinPictureOf(std::get<DecodedMag>(decoded), "o.mag");
  EXPECT_EQ(odd.width, 8u);
  EXPECT_EQ(odd.note,
            "'o.mag' is 7 pixels wide; veldrin takes even widths, so the TIFF file gets one "
            "more column of index 0");
  std::vector<std::uint8_t> widened = mag.pixels;
  // The new column goes after the 7 pixels of the first line, and that of the second line at the
  // end, so 14 indices become 16.
  widened.insert(widened.begin() + 7, 0);
  widened.push_back(0);
  EXPECT_EQ(odd.indices, widened);

  struct Case {
    const char* what;
    std::uint16_t width, height;
    const char* text;
  };
  // 2049 is refused under its own width and not widened to 2050 first. The empty picture has to
  // get through the decoder: std::get would throw otherwise, and only a Failure is caught below.
  const Case cases[] = {
      {"empty", 0, 1, "'w.mag' holds an empty picture (0 x 1 pixels)"},
      {"too wide", 2050, 1, "'w.mag' is 2050 pixels wide; veldrin takes at most 2048"},
      {"odd, one past the widest", 2049, 1,
       "'w.mag' is 2049 pixels wide; veldrin takes at most 2048"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HandMadeMag wide;
    wide.width = c.width;
    wide.height = c.height;
    wide.pixels.assign(std::size_t{c.width} * c.height, 1);
    decoded = decodeMag(test::handMadeMagFile(wide));
    try {
      veldrinPictureOf(std::get<DecodedMag>(decoded), "w.mag");
      // Reached only if veldrinPictureOf does not throw; without it such a case would pass
      // unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), ExitStatus::kRefused);
      EXPECT_EQ(failure.text(), c.text);
    }
  }
}

}  // namespace
}  // namespace veldrin
