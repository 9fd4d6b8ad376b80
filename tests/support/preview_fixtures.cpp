/*
 * Builds test data for the preview: a palette, whole files on disk, and MAG files put together in
 * memory. Both MAG builders fill a MagHeader, let magHead write everything up to the palette, then
 * append the flag and pixel sections in the order the header's offsets promise. Those offsets
 * count from the header at file offset 32, not from the start of the file.
 */
#include "support/preview_fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "mag/mag_header.h"

namespace veldrin::test {

RgbPalette scrambledPalette() {
  RgbPalette palette{};
  for (int i = 0; i < 256; ++i) {
    // The components never match: i and 255 - i have an odd sum, 6i + 3 is odd, and 8i = 252 has
    // no solution modulo 256. Entry 100 is (100, 155, 191).
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>((i * 7 + 3) & 0xFF)};
  }
  return palette;
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::optional<std::vector<unsigned char>> readFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // An empty file gives an empty vector, so it stays distinct from one that cannot be opened.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

namespace {

// The signature block, the user name field, the terminator, the header and the palette.
std::vector<unsigned char> magHead(const MagHeader& header, const RgbPalette& palette) {
  std::vector<unsigned char> file;
  const std::string signature = "MAKI02  ZOLT ";
  const std::string userName = "ALICE             ";  // 18 bytes, blank-filled
  file.insert(file.end(), signature.begin(), signature.end());
  file.insert(file.end(), userName.begin(), userName.end());
  // This byte ends the first 32: 13 of signature, 18 of user name and this one.
  file.push_back(0x1A);
  const auto headerBytes = header.toBytes();
  file.insert(file.end(), headerBytes.begin(), headerBytes.end());
  for (const auto& entry : palette) {
    file.push_back(entry[1]);  // green first
    file.push_back(entry[0]);
    file.push_back(entry[2]);
  }
  return file;
}

}  // namespace

std::vector<unsigned char> storedMag(std::uint16_t width, std::uint16_t height,
                                     const std::vector<std::uint8_t>& pixels,
                                     const RgbPalette& palette) {
  // For 6 x 3 pixels the lines are stored 8 wide, which makes 2 x 3 = 6 flag bits, so one byte,
  // padded to an even 2.
  const std::size_t stored = (std::size_t{width} + 3) / 4 * 4;
  const std::size_t flagBits = stored / 4 * height;
  const std::size_t flagABytes = (flagBits + 7) / 8;
  const std::size_t flagASection = flagABytes + flagABytes % 2;
  MagHeader header;
  header.screenMode = kScreenMode256;
  // Width and height must be at least 1, since 0 - 1 would wrap to 65535.
  header.xEnd = static_cast<std::uint16_t>(width - 1);
  header.yEnd = static_cast<std::uint16_t>(height - 1);
  header.flagAOffset = kFlagAOffset;
  header.flagBOffset = static_cast<std::uint32_t>(kFlagAOffset + flagASection);
  header.flagBSize = 0;
  header.pixelDataOffset = header.flagBOffset;
  header.pixelDataSize = static_cast<std::uint32_t>(stored * height);
  std::vector<unsigned char> file = magHead(header, palette);
  file.resize(file.size() + flagASection, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const auto line = pixels.begin() + static_cast<std::ptrdiff_t>(y * width);
    file.insert(file.end(), line, line + width);
    file.resize(file.size() + (stored - width), 0);
  }
  return file;
}

std::vector<unsigned char> oneColourMag(std::uint8_t colour, const RgbPalette& palette) {
  MagHeader header;
  header.screenMode = kScreenMode256;
  header.xEnd = 7;
  header.yEnd = 1;
  header.flagAOffset = 800;
  header.flagBOffset = 802;
  // The size leaves out the pad byte: flag B fills 802 to 804 and the pixel data starts at 806.
  header.flagBSize = 3;
  header.pixelDataOffset = 806;
  header.pixelDataSize = 2;
  std::vector<unsigned char> file = magHead(header, palette);
  const unsigned char flags[] = {0xE0, 0x00, 0x01, 0x11, 0x40, 0x00};  // flag A, flag B
  file.insert(file.end(), std::begin(flags), std::end(flags));
  file.push_back(colour);
  file.push_back(colour);
  return file;
}

}  // namespace veldrin::test
