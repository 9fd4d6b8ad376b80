/*
 * Builds a whole MAG file in memory in one forward pass: text part, 32-byte header, palette,
 * zeroed flag A section, pixel data, trailing bytes. Every size and offset is worked out before
 * the first byte is pushed, so the header never has to be patched afterwards. The offsets count
 * from the zero byte that follows 0x1A, not from the start of the file, so the length of the
 * comment does not change them.
 */
#include "support/hand_made_mag.h"

#include <algorithm>

namespace veldrin::test {
namespace {

void put16(std::vector<unsigned char>& out, std::uint32_t value) {
  out.push_back(static_cast<unsigned char>(value & 0xFF));
  out.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

}  // namespace

std::vector<unsigned char> handMadeMagFile(const HandMadeMag& mag) {
  const bool bytePixels = (mag.screenMode & 0x80) != 0;
  const std::size_t entries = bytePixels ? 256 : 16;
  const std::size_t flagColumns = bytePixels ? 4 : 8;
  // Lines are stored from a flag column boundary, so the columns left of the picture are stored
  // too. In a 4-bit mode, xStart 10 and width 13 give leading 2 and stored (2 + 13 + 7) / 8 * 8 =
  // 16, which is 8 bytes a line.
  const std::size_t leading = mag.xStart % flagColumns;
  const std::size_t stored =
      (leading + mag.width + flagColumns - 1) / flagColumns * flagColumns;  // columns
  const std::size_t storedBytes = bytePixels ? stored : stored / 2;
  // One flag bit stands for 4 stored bytes, and the bits run on from line to line without padding.
  // With 8 bytes a line and 3 lines that is 6 bits, so 1 byte, which the next line raises to an
  // even 2.
  const std::size_t flagABytes = (storedBytes / 4 * mag.height + 7) / 8;
  const std::size_t flagASection = flagABytes + flagABytes % 2;

  std::vector<unsigned char> file;
  const std::string signature = "MAKI02  " + mag.machineCode.substr(0, 4) + " ";
  file.insert(file.end(), signature.begin(), signature.end());
  std::string name = mag.userName.substr(0, 18);
  name.resize(18, ' ');
  file.insert(file.end(), name.begin(), name.end());
  if (!mag.comment.empty()) {
    file.push_back(' ');
    file.insert(file.end(), mag.comment.begin(), mag.comment.end());
  }
  file.push_back(0x1A);
  for (const unsigned byte :
       {0u, unsigned{mag.machineType}, unsigned{mag.machineFlags}, unsigned{mag.screenMode}}) {
    file.push_back(static_cast<unsigned char>(byte));
  }
  put16(file, mag.xStart);
  put16(file, mag.yStart);
  // The end corner is inclusive: xStart 10 and width 13 give 22.
  put16(file, static_cast<std::uint32_t>(mag.xStart + mag.width - 1));
  put16(file, static_cast<std::uint32_t>(mag.yStart + mag.height - 1));
  const auto flagAAt = static_cast<std::uint32_t>(32 + 3 * entries);
  const auto flagBAt = static_cast<std::uint32_t>(flagAAt + flagASection);
  put32(file, flagAAt);
  put32(file, flagBAt);
  // Flag B has length 0, so the pixel data starts at the same offset as flag B.
  put32(file, 0);
  put32(file, flagBAt);
  put32(file, static_cast<std::uint32_t>(storedBytes * mag.height));
  for (std::size_t n = 0; n < entries; ++n) {
    file.push_back(mag.palette[n][1]);  // green first
    file.push_back(mag.palette[n][0]);
    file.push_back(mag.palette[n][2]);
  }
  file.resize(file.size() + flagASection, 0);
  for (std::size_t y = 0; y < mag.height; ++y) {
    std::vector<std::uint8_t> line(stored, 0);
    // The pixels must hold width x height bytes, since nothing here checks it. Columns outside the
    // picture keep index 0.
    std::copy_n(mag.pixels.begin() + static_cast<std::ptrdiff_t>(y * mag.width), mag.width,
                line.begin() + static_cast<std::ptrdiff_t>(leading));
    if (bytePixels) {
      file.insert(file.end(), line.begin(), line.end());
      continue;
    }
    for (std::size_t x = 0; x < stored; x += 2) {  // the left pixel high
      file.push_back(static_cast<unsigned char>(line[x] << 4 | (line[x + 1] & 0x0F)));
    }
  }
  file.insert(file.end(), mag.trailing.begin(), mag.trailing.end());
  return file;
}

std::array<std::array<std::uint8_t, 3>, 256> distinctRgbPalette() {
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  for (std::size_t n = 0; n < palette.size(); ++n) {
    // The cast keeps n * 7 modulo 256, and as 7 is odd no two entries share a blue: entry 37 gets
    // 259 - 256 = 3.
    palette[n] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n),
                  static_cast<std::uint8_t>(n * 7)};
  }
  return palette;
}

}  // namespace veldrin::test
