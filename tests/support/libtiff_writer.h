#pragma once
// Real TIFF files, written by libtiff: fixtures from an independent writer, so the reader is
// checked against files as a widely used library lays them out.

#include <cstdint>
#include <string>
#include <vector>

namespace veldrin::test {

/// A picture for libtiff to write: 8 bits per sample, one sample per pixel, uncompressed.
struct LibtiffImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// width × height bytes, line after line: palette indices or grey levels.
  std::vector<unsigned char> pixels;
  /// 768 values (the red, green and blue planes), or empty for a file without colour map.
  std::vector<std::uint16_t> colourMap;
  /// PhotometricInterpretation: 3 palette, 1 BlackIsZero, 0 WhiteIsZero.
  std::uint16_t photometric = 3;
  /// Big-endian ("MM") instead of little-endian ("II").
  bool bigEndian = false;
  /// Lines per strip; 0 puts all lines in one strip.
  std::uint32_t rowsPerStrip = 0;
  /// The Software tag's text; empty for none.
  std::string software;
};

/// Writes the picture with libtiff and returns the file's bytes. libtiff writes the image
/// data from position 8 on and the directory after them (so past the first 1024 bytes once
/// the image holds more than about 1000 bytes). Throws std::runtime_error when libtiff fails.
std::vector<unsigned char> writeWithLibtiff(const LibtiffImage& image);

/// Writes the picture with libtiff into the file at `path`. Throws std::runtime_error on
/// failure.
void writeLibtiffFile(const std::string& path, const LibtiffImage& image);

}  // namespace veldrin::test
