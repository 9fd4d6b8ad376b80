// The built veldrin-preview program, run as a user runs it.

#include <gtest/gtest.h>

#include <random>

#include "support/libtiff_writer.h"
#include "support/png_reading.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

// Entry n is (n, n, n), so a pixel of index 200 comes out as three bytes of 200 and the expected
// RGB bytes need no palette lookup. The table is built on the first call and shared by later ones.
const RgbPalette& greyPalette() {
  static const RgbPalette palette = [] {
    RgbPalette grey{};
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<std::uint8_t>(i);
      grey[i] = {level, level, level};
    }
    return grey;
  }();
  return palette;
}

// An empty path means the build did not define the program's location; the tests check for that
// first and skip, so nothing tries to run an empty name.
std::string previewProgram() {
#ifdef VELDRIN_PREVIEW_BINARY
  return VELDRIN_PREVIEW_BINARY;
#else
  return "";
#endif
}

TEST(PreviewProgram, WritesThePngBesideTheMagFile) {
  if (previewProgram().empty()) GTEST_SKIP() << "built without veldrin-preview";
  const ScratchDirectory folder;
  test::writeFileBytes(folder.pathOf("pic.mag"), test::oneColourMag(200, greyPalette()));
  // The program runs inside the scratch folder, so the plain name 'pic.mag' is found there and the
  // message names the PNG without a folder.
  const ProgramOutcome run = runExecutable(previewProgram(), {"pic.mag"}, {}, folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "wrote 'pic.png' (8 x 2 pixels)\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"pic.mag", "pic.png"}));
  const auto png = test::readFileBytes(folder.pathOf("pic.png"));
  ASSERT_TRUE(png);
  const test::PngRead read = test::readPng(*png);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.rgb, std::vector<std::uint8_t>(8 * 2 * 3, 200));
}

TEST(PreviewProgram, ShowsWhatTheConverterMadeOfATiffFile) {
  if (previewProgram().empty()) GTEST_SKIP() << "built without veldrin-preview";
  const ScratchDirectory folder;
  std::mt19937 random(6);
  // Big-endian, several strips, a width of the form 4k+2, noise and flat areas.
  test::LibtiffImage tiff;
  tiff.width = 98;
  tiff.height = 40;
  tiff.bigEndian = true;
  // Forty lines at seven to a strip make six strips, the last with five lines.
  tiff.rowsPerStrip = 7;
  for (std::uint32_t y = 0; y < tiff.height; ++y) {
    for (std::uint32_t x = 0; x < tiff.width; ++x) {
      tiff.pixels.push_back(static_cast<unsigned char>(y < 20 ? random() : x / 10));
    }
  }
  // 768 values are three planes of 256: the reds, then the greens, then the blues, each value 16
  // bits wide.
  for (int i = 0; i < 768; ++i) tiff.colourMap.push_back(static_cast<std::uint16_t>(random()));
  test::writeLibtiffFile(folder.pathOf("pic.tif"), tiff);

  const ProgramOutcome conversion =
      runExecutable(VELDRIN_BINARY, {"pic.tif"}, {"USER=ALICE"}, folder.path());
  // A failed conversion ends the test here, since the preview would have no pic.mag to read.
  ASSERT_EQ(conversion.status, 0) << conversion.output;
  const ProgramOutcome run = runExecutable(previewProgram(), {"pic.mag"}, {}, folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "wrote 'pic.png' (98 x 40 pixels)\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"pic.mag", "pic.png", "pic.tif"}));

  const auto png = test::readFileBytes(folder.pathOf("pic.png"));
  ASSERT_TRUE(png);
  const test::PngRead read = test::readPng(*png);
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<std::uint8_t> expected;
  for (unsigned char index : tiff.pixels) {
    for (int plane = 0; plane < 3; ++plane) {  // the high byte of each colour map value
      // Index 5 takes its green from entry 256 + 5 = 261; a value of 0xAB12 there must show as
      // 0xAB.
      expected.push_back(static_cast<std::uint8_t>(tiff.colourMap[plane * 256 + index] >> 8));
    }
  }
  EXPECT_TRUE(read.rgb == expected) << "the PNG differs from the TIFF picture";
}

TEST(PreviewProgram, EndsWithTheStatusOfItsFailure) {
  if (previewProgram().empty()) GTEST_SKIP() << "built without veldrin-preview";
  const ScratchDirectory folder;
  // Noise, so that its PNG is far larger than the file size limit below.
  std::mt19937 random(6);
  std::vector<std::uint8_t> noise(128 * 128);
  for (auto& pixel : noise) pixel = static_cast<std::uint8_t>(random());
  // Random indices hardly compress, so the PNG of these 16384 pixels stays well above 4096 bytes
  // and the limited run must fail while writing.
  test::writeFileBytes(folder.pathOf("pic.mag"), test::storedMag(128, 128, noise, greyPalette()));
  std::vector<unsigned char> cut = test::oneColourMag(200, greyPalette());
  // Without its last byte the file is one short of the pixel data its header announces.
  cut.pop_back();
  test::writeFileBytes(folder.pathOf("cut.mag"), cut);
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::uint64_t> fileSizeLimit;
    int status;
    std::string errStart;
  };
  const Case cases[] = {
      {{},
       std::nullopt,
       2,
       "veldrin-preview: no MAG file given\nveldrin-preview: try 'veldrin-preview --help' for the "
       "options\n"},
      {{"none.mag"}, std::nullopt, 3, "veldrin-preview: cannot open 'none.mag'"},
      {{"cut.mag"}, std::nullopt, 4, "veldrin-preview: 'cut.mag' is damaged or not a MAG file: "},
      // The disk fills up while the PNG is written: the partial file is removed.
      {{"pic.mag"}, 4096, 1, "veldrin-preview: cannot write 'pic.png': File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ProgramOutcome run = runExecutable(previewProgram(), c.arguments, {}, folder.path(),
                                             OutputChannel::kFile, c.fileSizeLimit);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "");
    // The damage reason after the colon is left open, so just the beginning of the error text is
    // compared.
    EXPECT_EQ(run.errors.substr(0, c.errStart.size()), c.errStart) << run.errors;
    // The same two names after each case show that no run left a PNG or a part of one behind.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"cut.mag", "pic.mag"}));
  }
}

}  // namespace
}  // namespace veldrin
