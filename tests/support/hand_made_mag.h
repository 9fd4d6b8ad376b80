#pragma once
// MAG files of any variant built byte by byte from the layout, apart from the project's
// encoder and writer: every unit stored in the pixel data (flag A all zero, no flag B),
// which the layout allows for any picture.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace veldrin::test {

/// What the file holds; the sections' offsets follow from it.
struct HandMadeMag {
  std::uint8_t screenMode = 0x80;  ///< bit 7 clear: 16 palette entries, two pixels a byte
  std::uint8_t machineType = 0;
  std::uint8_t machineFlags = 0;
  std::string machineCode = "TEST";  ///< 4 bytes
  std::string userName;              ///< filled with blanks to 18 bytes, or cut there
  std::string comment;               ///< empty: none
  std::uint16_t xStart = 0;
  std::uint16_t yStart = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  /// width x height indices, line by line; below 16 in the 4-bit modes.
  std::vector<std::uint8_t> pixels;
  /// Red, green, blue of every entry; only the first 16 go on file in the 4-bit modes.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  std::vector<unsigned char> trailing;  ///< bytes after the pixel data
};

/// The file's bytes.
std::vector<unsigned char> handMadeMagFile(const HandMadeMag& mag);

/// Entry n of a palette whose entries all differ in each component.
std::array<std::array<std::uint8_t, 3>, 256> distinctRgbPalette();

}  // namespace veldrin::test
