// The TIFF files veldrin-import writes: read back by libtiff and by veldrin's own reader,
// and their Software tag told apart from other TIFF files'.

#include "tiff/tiff_writer.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>
#include <random>

#include "support/libtiff_writer.h"
#include "support/program_run.h"
#include "support/tiff_reading.h"

namespace veldrin::tiff {
namespace {

// Indices run row by row, width to a row, each one a place in the palette. The height is not kept,
// so callers hold on to it themselves.
struct Written {
  std::uint32_t width;
  std::vector<std::uint8_t> indices;
  Palette palette;
};

// The width seeds the generator, so a given width and height give the same picture on every run
// and a failure can be repeated.
Written randomPicture(std::uint32_t width, std::uint32_t height) {
  std::mt19937 random(width);
  Written picture{width, std::vector<std::uint8_t>(std::size_t{width} * height), {}};
  for (auto& index : picture.indices) index = static_cast<std::uint8_t>(random());
  for (auto& colour : picture.palette) {
    // Each part stays within 0 to 255, which the test's scaling by 257 relies on to fit 16 bits.
    // Braces fix the order of the three random() calls, left to right.
    colour = {static_cast<std::int16_t>(random() % 256), static_cast<std::int16_t>(random() % 256),
              static_cast<std::int16_t>(random() % 256)};
  }
  return picture;
}

TEST(TiffWriter, LibtiffReadsThePicturePaletteAndSoftware) {
  // An odd width gets a copy of its last column, as veldrin takes only even widths.
  for (const std::uint32_t width : {1u, 6u, 37u}) {
    SCOPED_TRACE(width);
    constexpr std::uint32_t kHeight = 5;
    const Written picture = randomPicture(width, kHeight);
    const std::vector<unsigned char> file = encodePaletteTiff(
        {picture.indices, width, kHeight, &picture.palette}, "veldrin-import 9.9");
    const ScratchDirectory folder;
    const std::string path = folder.pathOf("pic.tif");
    folder.write("pic.tif", std::string(file.begin(), file.end()));

    // The deleter closes the file even when an ASSERT leaves the test early. Being declared after
    // folder, the handle is also closed before folder is destroyed.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    ASSERT_NE(tiff, nullptr);
    std::uint32_t tiffWidth = 0;
    std::uint32_t tiffHeight = 0;
    // libtiff owns what this and the three colour pointers are set to: they are valid only while
    // tiff is open and must not be freed here.
    char* software = nullptr;
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &tiffWidth), 1);
    ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &tiffHeight), 1);
    ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_SOFTWARE, &software), 1);
    ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue), 1);
    EXPECT_EQ(tiffWidth, writtenWidth(width));
    EXPECT_EQ(tiffHeight, kHeight);
    EXPECT_STREQ(software, "veldrin-import 9.9");
    for (int i = 0; i < 256; ++i) {
      // TIFF colour maps hold 16-bit values, so 8-bit ones are spread over the full range: 0 stays
      // 0, 1 becomes 257 and 255 becomes 65535.
      ASSERT_EQ(red[i], picture.palette[i].red * 257) << i;
      ASSERT_EQ(green[i], picture.palette[i].green * 257) << i;
      ASSERT_EQ(blue[i], picture.palette[i].blue * 257) << i;
    }
    std::vector<unsigned char> line(tiffWidth);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      ASSERT_EQ(TIFFReadScanline(tiff.get(), line.data(), y, 0), 1);
      for (std::uint32_t x = 0; x < tiffWidth; ++x) {
        // The source rows are width long, not tiffWidth. For width 37, column 37 is clamped to 36
        // and so must equal the last real column; for width 1, column 1 must equal column 0.
        ASSERT_EQ(line[x], picture.indices[y * width + std::min(x, width - 1)]) << x << "," << y;
      }
    }
    // veldrin's own reader takes the file too, with the same palette.
    const test::HeadResult head = test::readHead(file);
    EXPECT_FALSE(head.failure) << head.output;
    EXPECT_EQ(head.info.width(), static_cast<std::int32_t>(writtenWidth(width)));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(head.palette[i].green, picture.palette[i].green) << i;
  }
}

TEST(TiffWriter, SoftwareOfTellsWhichProgramWroteAFile) {
  const Written picture = randomPicture(8, 4);
  // Its software is left unset, which makes it the case without a tag; the variants below are
  // copies, so setting theirs does not touch it.
  test::LibtiffImage other;
  other.width = 8;
  other.height = 4;
  other.pixels = picture.indices;
  test::LibtiffImage bigEndian = other;
  bigEndian.bigEndian = true;
  bigEndian.software = "GIMP 2.10";
  test::LibtiffImage shortName = other;
  // Two letters and the 0 take 3 bytes, within the 4 an entry has for its value. "GIMP 2.10" needs
  // 10, so its entry holds an offset instead.
  shortName.software = "ab";  // with its 0, held in the entry itself
  const std::vector<unsigned char> ours =
      encodePaletteTiff({picture.indices, 8, 4, &picture.palette}, "veldrin-import 1.0");
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
    std::optional<std::string> software;
  };
  // The cut file keeps its first 40 bytes, so the 8-byte TIFF header is still whole and reading
  // has to stop later on.
  const Case cases[] = {
      {"veldrin-import's", ours, "veldrin-import 1.0"},
      {"big-endian by libtiff", test::writeWithLibtiff(bigEndian), "GIMP 2.10"},
      {"a text held in the entry", test::writeWithLibtiff(shortName), "ab"},
      {"no Software tag", test::writeWithLibtiff(other), std::nullopt},
      {"no TIFF file", {'M', 'A', 'K', 'I', '0', '2', ' ', ' ', 0, 0}, std::nullopt},
      {"cut inside the directory", std::vector<unsigned char>(ours.begin(), ours.begin() + 40),
       std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryInput stream(c.file);
    // An empty optional equals only another empty one, so returning an empty string for a missing
    // tag would fail here.
    EXPECT_EQ(softwareOf(stream), c.software);
  }
}

}  // namespace
}  // namespace veldrin::tiff
