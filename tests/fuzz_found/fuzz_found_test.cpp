// Faults the fuzz targets found, each as a small case: the saved input from
// tests/fixtures/crashers/ and hand-made files that show the same fault. Some faults only
// clang's undefined-behaviour sanitizer reports (GCC's does not check offsets from a null
// pointer): scripts/fuzz.sh runs the saved inputs through the fuzz targets built with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "mag/mag_decoder.h"

namespace veldrin {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes crasher(const std::string& name) {
  std::ifstream in(std::string(VELDRIN_SOURCE_DIR) + "/tests/fixtures/crashers/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put16(Bytes& file, std::size_t at, std::uint16_t value) {
  file[at] = static_cast<unsigned char>(value & 0xFF);
  file[at + 1] = static_cast<unsigned char>(value >> 8);
}

// A 256-colour MAG file of no stored pixels: signature, blank user name, terminator, the
// header with these coordinates and every section empty right after the palette.
Bytes emptyImage(std::uint16_t xStart, std::uint16_t yStart, std::uint16_t yEnd) {
  Bytes file;
  for (const char c : std::string("MAKI02  ZOLT ") + std::string(18, ' ')) {
    file.push_back(static_cast<unsigned char>(c));
  }
  file.push_back(0x1A);
  const std::size_t header = file.size();
  file.resize(header + 32 + 768, 0);
  file[header + 3] = 0x80;
  put16(file, header + 4, xStart);
  put16(file, header + 6, yStart);
  put16(file, header + 8, static_cast<std::uint16_t>(xStart - 1));  // width 0
  put16(file, header + 10, yEnd);
  for (const std::size_t offset : {12, 16, 24}) put16(file, header + offset, 800);
  return file;
}

TEST(FuzzFound, MagDecoderTakesAnEmptyImageWhateverItsOrigin) {
  struct Case {
    const char* name;
    Bytes file;
    std::int32_t height;
  };
  const Case cases[] = {
      {"the saved input: xStart 1, one line", crasher("decode_empty_image_unaligned_origin.mag"),
       1},
      {"xStart 1, one line", emptyImage(1, 0, 0), 1},
      {"xStart 3, 65535 lines", emptyImage(3, 1, 65535), 65535},
      {"xStart 65535, two lines", emptyImage(65535, 0, 1), 2},
      {"xStart 4: aligned, as before", emptyImage(4, 0, 9), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decodeMag(c.file);
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
    const DecodedMag& mag = std::get<DecodedMag>(decoded);
    EXPECT_EQ(mag.width, 0);
    EXPECT_EQ(mag.height, c.height);
    EXPECT_TRUE(mag.pixels.empty());
  }
}

}  // namespace
}  // namespace veldrin
