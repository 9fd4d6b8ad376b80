// The seam from a picture on a palette to its MAG file: every shape and origin at both
// depths through the encoder and writer, read back with the project's decoder.

#include "import/mag_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>

#include "mag/mag_decoder.h"

namespace veldrin::import {
namespace {

PalettePicture randomPicture(std::uint32_t width, std::uint32_t height, int colours,
                             std::mt19937& random) {
  PalettePicture picture;
  picture.width = width;
  picture.height = height;
  picture.colours = colours;
  // Runs of a few colours, so that the copy positions are used as well as the pixel data.
  for (std::uint32_t i = 0; i < width * height; ++i) {
    const bool repeat = i > 0 && random() % 4 != 0;
    picture.indices.push_back(
        repeat ? picture.indices[i - random() % std::min<std::uint32_t>(i, 9) - 1]
               : static_cast<std::uint8_t>(random() % colours));
  }
  for (int i = 0; i < colours; ++i) {
    picture.palette[i] = {static_cast<std::int16_t>(i * 7 % 256),
                          static_cast<std::int16_t>(255 - i),
                          static_cast<std::int16_t>(i * 13 % 256)};
  }
  return picture;
}

TEST(MagOutput, EveryShapeAndOriginComesBackAtBothDepths) {
  struct Case {
    std::uint32_t width, height;
    int originX, originY;
  };
  // Widths around the units (4 pixels, 8 at 16 colours) and the limit of 2048; origins at
  // both ends of the 16-bit range, where the end coordinates wrap.
  const Case cases[] = {{1, 1, 0, 0},        {3, 2, 8, 5},   {7, 3, 16, 0},
                        {8, 1, 0, 0},        {9, 4, -8, -1}, {13, 17, 32760, 32767},
                        {37, 20, -32768, 7}, {64, 33, 0, 0}, {2048, 3, 0, 0},
                        {2047, 2, 24, 0}};
  std::mt19937 random(12);
  for (const int colours : {256, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(colours) + " colours, " + std::to_string(c.width) + " x " +
                   std::to_string(c.height));
      const PalettePicture picture = randomPicture(c.width, c.height, colours, random);
      MagFields fields;
      fields.readOriginX = c.originX;
      fields.readOriginY = c.originY;
      fields.userName = userNameFieldOf("name");
      fields.comment = "a comment";
      const std::vector<unsigned char> file = encodeMagFile(picture, fields);
      const auto decoded = decodeMag(file);
      ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
      const DecodedMag& mag = std::get<DecodedMag>(decoded);
      EXPECT_EQ(mag.colours, colours);
      EXPECT_EQ(mag.header.screenMode, colours == 256 ? 0x80 : 0x00);
      EXPECT_EQ(mag.header.flagAOffset, colours == 256 ? 800u : 80u);
      EXPECT_EQ(mag.header.xStart, static_cast<std::uint16_t>(c.originX));
      EXPECT_EQ(mag.header.yStart, static_cast<std::uint16_t>(c.originY));
      EXPECT_EQ(mag.header.xEnd, static_cast<std::uint16_t>(c.originX + c.width - 1));
      EXPECT_EQ(mag.width, static_cast<std::int32_t>(c.width));
      EXPECT_EQ(mag.height, static_cast<std::int32_t>(c.height));
      EXPECT_EQ(mag.pixels, picture.indices);
      EXPECT_EQ(mag.userName, "name              ");
      EXPECT_EQ(mag.comment, "a comment");
      // Every stored unit is read back: the writer stores nothing the picture does not need.
      EXPECT_EQ(mag.pixelDataBytesUsed, mag.header.pixelDataSize);
      // The header follows the signature, the name, a blank, the comment and 0x1A.
      EXPECT_EQ(file.size(), 32 + 1 + fields.comment->size() + mag.header.pixelDataOffset +
                                 mag.header.pixelDataSize);
      for (int i = 0; i < colours; ++i) {
        ASSERT_EQ(mag.palette[i][0], picture.palette[i].red) << i;
        ASSERT_EQ(mag.palette[i][1], picture.palette[i].green) << i;
        ASSERT_EQ(mag.palette[i][2], picture.palette[i].blue) << i;
      }
    }
  }
}

// The 200-line bit changes the screen mode byte and nothing else: the picture, its sections and
// the texts stay byte for byte.
TEST(MagOutput, TheTwoHundredLineBitChangesOnlyTheScreenMode) {
  struct Case {
    int colours;
    std::uint8_t mode;  // with the bit
  };
  std::mt19937 random(5);
  for (const Case c : {Case{256, 0x81}, Case{16, 0x01}}) {
    SCOPED_TRACE(c.colours);
    const PalettePicture picture = randomPicture(40, 9, c.colours, random);
    MagFields fields;
    fields.userName = userNameFieldOf("name");
    fields.comment = "a comment";
    const std::vector<unsigned char> plain = encodeMagFile(picture, fields);
    fields.twoHundredLines = true;
    const std::vector<unsigned char> file = encodeMagFile(picture, fields);
    const auto decoded = decodeMag(file);
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
    const DecodedMag& mag = std::get<DecodedMag>(decoded);
    EXPECT_EQ(mag.header.screenMode, c.mode);
    EXPECT_EQ(mag.pixels, picture.indices);
    const std::size_t modeAt = 32 + 1 + fields.comment->size() + 3;
    ASSERT_EQ(file.size(), plain.size());
    for (std::size_t i = 0; i < file.size(); ++i) {
      ASSERT_EQ(file[i], i == modeAt ? c.mode : plain[i]) << i;
    }
  }
}

}  // namespace
}  // namespace veldrin::import
