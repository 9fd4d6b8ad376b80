// Files written by libtiff, an independent writer: the reader must find in them exactly the
// geometry, strips, palette and pixels that went in.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "platform/files.h"
#include "support/libtiff_writer.h"
#include "support/tiff_reading.h"
#include "tiff/image_data.h"

namespace veldrin::test {
namespace {

// One picture to write and read back. The photometric values used here are the TIFF numbers 0
// (WhiteIsZero), 1 (BlackIsZero) and 3 (palette).
struct Fixture {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t photometric;
  bool colourMap;
  bool bigEndian;
  std::uint32_t rowsPerStrip;  // 0: one strip
};

LibtiffImage imageFor(const Fixture& f) {
  // The size alone seeds the generator, so a fixture gets the same bytes on every run and a
  // failure can be repeated. The pixels are drawn before the colour map, so switching the map on
  // or off leaves them unchanged.
  std::mt19937 random(f.width * 7919u + f.height);
  LibtiffImage image;
  image.width = f.width;
  image.height = f.height;
  image.photometric = f.photometric;
  image.bigEndian = f.bigEndian;
  image.rowsPerStrip = f.rowsPerStrip;
  image.pixels.resize(std::size_t{f.width} * f.height);
  for (unsigned char& pixel : image.pixels) pixel = static_cast<unsigned char>(random());
  // An empty colourMap stands for a file without one; expectedEntry and checkAgainst both go by
  // that. The values use all 16 bits, so their low bytes hold noise that must not reach the
  // palette.
  if (f.colourMap) {
    image.colourMap.resize(768);
    for (std::uint16_t& value : image.colourMap) value = static_cast<std::uint16_t>(random());
  }
  return image;
}

PaletteEntry expectedEntry(const LibtiffImage& image, int n) {
  const auto entry = [](int r, int g, int b) {
    return PaletteEntry{static_cast<std::int16_t>(r), static_cast<std::int16_t>(g),
                        static_cast<std::int16_t>(b)};
  };
  // The map holds 256 reds, then 256 greens, then 256 blues, and the palette takes the high byte
  // of each: 0x12FF gives 18.
  if (!image.colourMap.empty()) {
    return entry(image.colourMap[n] >> 8, image.colourMap[256 + n] >> 8,
                 image.colourMap[512 + n] >> 8);
  }
  const int grey = image.photometric == 0 ? 255 - n : n;
  return entry(grey, grey, grey);
}

void checkAgainst(const LibtiffImage& image, std::span<const unsigned char> file,
                  const HeadResult& result) {
  // A failed ASSERT leaves only this function; the caller still goes on with its own checks.
  ASSERT_FALSE(result.failure) << result.output;
  const ImageInfo& info = result.info;
  EXPECT_EQ(info.byteOrder, image.bigEndian ? 1 : 0);
  EXPECT_EQ(info.width(), static_cast<std::int32_t>(image.width));
  EXPECT_EQ(info.paddedWidth % 4, 0);
  EXPECT_EQ(info.height, static_cast<std::int32_t>(image.height));
  EXPECT_EQ(info.bitsPerSample, 8);
  EXPECT_EQ(info.photometric, image.photometric);
  EXPECT_EQ(info.colourMapOffset > 0, !image.colourMap.empty());
  const std::uint32_t rows = image.rowsPerStrip == 0 ? image.height : image.rowsPerStrip;
  // Rounds up so that a shorter last strip counts: 30 lines in strips of 7 give (30 + 6) / 7 = 5.
  // A single strip is expected as an empty list, not as a list of one.
  const std::size_t strips = (image.height + rows - 1) / rows;
  EXPECT_EQ(info.strips.size(), strips > 1 ? strips : 0);
  for (int n = 0; n < 256; ++n) {
    const PaletteEntry want = expectedEntry(image, n);
    ASSERT_EQ(result.palette[n].red, want.red) << "entry " << n;
    ASSERT_EQ(result.palette[n].green, want.green) << "entry " << n;
    ASSERT_EQ(result.palette[n].blue, want.blue) << "entry " << n;
  }
  // One strip is a run from its position on; several end with the last strip.
  const std::size_t beyond = info.strips.empty() ? 0 : 2;
  // With several strips, two bytes more than the picture holds are asked for and must not come
  // back.
  EXPECT_EQ(readImageData(file, info, image.pixels.size() + beyond), image.pixels);
}

TEST(LibtiffFixture, ReadsWhatLibtiffWrote) {
  const Fixture fixtures[] = {
      {"palette, little-endian, one strip", 64, 40, 3, true, false, 0},
      {"palette, big-endian, strips of 7 lines", 100, 30, 3, true, true, 7},
      {"palette, directory inside the head", 16, 16, 3, true, false, 0},
      {"BlackIsZero without colour map, strips of 5 lines", 120, 21, 1, false, false, 5},
      {"WhiteIsZero without colour map, big-endian", 96, 20, 0, false, true, 0},
      {"1600 wide, strips of 3 lines", 1600, 8, 3, true, false, 3},
      {"2046 wide, big-endian, a strip per line", 2046, 4, 1, false, true, 1},
      {"2048 wide, one strip", 2048, 2, 3, true, true, 0},
      {"642 wide with pad, strips of 2 lines", 642, 5, 3, true, false, 2},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const LibtiffImage image = imageFor(f);
    const std::vector<unsigned char> file = writeWithLibtiff(image);
    const HeadResult result = readHead(file);
    checkAgainst(image, file, result);
    // libtiff writes its directory after the image data.
    EXPECT_EQ(result.info.directoryOffset >= 1024, image.pixels.size() > 1024);
  }
}

TEST(LibtiffFixture, ReadsARealFileFromDisk) {
  const Fixture f = {"palette, big-endian, strips of 3 lines", 322, 50, 3, true, true, 3};
  const LibtiffImage image = imageFor(f);
  const std::string path = ::testing::TempDir() + "veldrin_tiff_fixture.tif";
  writeLibtiffFile(path, image);
  std::optional<InputFile> tiff = InputFile::open(path);
  ASSERT_TRUE(tiff);
  const HeadResult result = readHead(*tiff);
  ASSERT_FALSE(result.failure);
  // The head was read through this same file object, so it is moved to the image data before
  // ImageData reads from it.
  ASSERT_TRUE(tiff->seek(static_cast<std::uint64_t>(result.info.stripOffset)));
  ImageData data(*tiff, result.info);
  std::vector<unsigned char> pixels(image.pixels.size() + 2);
  // Shrinks the buffer to the count actually read, so the comparison also fails when the two spare
  // bytes get filled.
  pixels.resize(data.read(pixels.data(), pixels.size()));
  EXPECT_EQ(pixels, image.pixels);
  // Closed before the removal because some platforms refuse to delete an open file.
  tiff->close();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace veldrin::test
