#pragma once
// Reading a palette PNG back for the tests through libpng's own reader: its colour type,
// bit depth, palette, text chunks and the index of every pixel.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace veldrin::test {

/// A palette PNG as libpng reads it.
struct PngIndices {
  bool ok = false;
  std::string error;  ///< libpng's reason when `ok` is false
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = -1;
  int bitDepth = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;  ///< the PLTE entries
  std::map<std::string, std::string> texts;          ///< tEXt keyword to text
  std::vector<std::uint8_t> indices;                 ///< width x height, one byte each
  /// The filter type byte of every line, read from the IDAT data inflated by zlib.
  std::vector<int> lineFilters;
};

/// Reads PNG bytes; the indices only for colour type 3.
PngIndices readPngIndices(std::span<const unsigned char> bytes);

}  // namespace veldrin::test
