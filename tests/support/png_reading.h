#pragma once
// Reading a PNG file back for the tests, with libpng's simplified reader: a second path
// through libpng, apart from the row-by-row writer of the preview program.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace veldrin::test {

/// A PNG file as read back: its size, its own pixel format and its pixels as RGB bytes.
struct PngRead {
  bool ok = false;
  std::string error;  ///< libpng's reason when `ok` is false
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool rgb8 = false;              ///< the file itself holds 8-bit RGB without alpha
  std::vector<std::uint8_t> rgb;  ///< width x height x 3 bytes, line by line
};

/// Reads PNG bytes and converts them to 8-bit RGB.
PngRead readPng(std::span<const unsigned char> bytes);

/// The keyword and text of every tEXt chunk before the pixels, as libpng reads them;
/// empty when libpng refuses the file.
std::vector<std::pair<std::string, std::string>> readPngTexts(std::span<const unsigned char> bytes);

}  // namespace veldrin::test
