/*
 * Appends a palette picture to one byte buffer, front to back, as a complete TIFF file: signature,
 * directory, colour map, pixels. The directory holds offsets fixed at compile time before the data
 * they point to is written, so the appends must keep exactly this order and these sizes. An odd
 * width is settled first, because the directory, the strip size and the pixel loop all depend on
 * it.
 */
#include "import/tiff_output.h"

#include <cstdint>

namespace veldrin::import {
namespace {

constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // the value itself when it fits in 4 bytes, else its offset
};

void put16(std::vector<unsigned char>& file, std::uint32_t value) {
  file.push_back(static_cast<unsigned char>(value & 0xFF));
  file.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

void put32(std::vector<unsigned char>& file, std::uint32_t value) {
  put16(file, value & 0xFFFF);
  put16(file, value >> 16);
}

}  // namespace

std::vector<unsigned char> encodeTiffFile(const PalettePicture& picture, bool& widened) {
  widened = picture.width % 2 != 0;
  const std::uint32_t width = picture.width + (widened ? 1 : 0);
  const std::uint32_t height = picture.height;
  constexpr std::uint32_t kEntries = 11;
  constexpr std::uint32_t kDirectoryAt = 8;
  // With 11 entries of 12 bytes the map starts at 8 + 2 + 132 + 4 = 146 and the pixels at 146 +
  // 1536 = 1682. A new tag moves both through kEntries.
  constexpr std::uint32_t kColourMapAt = kDirectoryAt + 2 + 12 * kEntries + 4;
  constexpr std::uint32_t kPixelsAt = kColourMapAt + 3 * 256 * 2;
  const std::uint32_t pixelBytes = width * height;  // at most 2048 x 65535: no wrap

  // TIFF wants the tags in ascending order, so a new entry goes in at its place.
  const Entry entries[kEntries] = {
      {256, kLong, 1, width},            // ImageWidth
      {257, kLong, 1, height},           // ImageLength
      {258, kShort, 1, 8},               // BitsPerSample
      {259, kShort, 1, 1},               // Compression: none
      {262, kShort, 1, 3},               // PhotometricInterpretation: palette
      {273, kLong, 1, kPixelsAt},        // StripOffsets
      {277, kShort, 1, 1},               // SamplesPerPixel
      {278, kLong, 1, height},           // RowsPerStrip: one strip
      {279, kLong, 1, pixelBytes},       // StripByteCounts
      {284, kShort, 1, 1},               // PlanarConfiguration: chunky
      {320, kShort, 768, kColourMapAt},  // ColorMap
  };

  std::vector<unsigned char> file;
  file.reserve(kPixelsAt + pixelBytes);
  file.push_back('I');
  file.push_back('I');
  put16(file, 42);
  put32(file, kDirectoryAt);
  put16(file, kEntries);
  for (const Entry& entry : entries) {
    put16(file, entry.tag);
    put16(file, entry.type);
    put32(file, entry.count);
    // A SHORT value sits in the first two of the four bytes.
    if (entry.type == kShort && entry.count == 1) {
      put16(file, entry.value);
      put16(file, 0);
    } else {
      // ColorMap comes here although its type is SHORT: 768 values do not fit in four bytes, so
      // the field holds their offset.
      put32(file, entry.value);
    }
  }
  put32(file, 0);
  // One pass over the palette for each channel, since TIFF stores the map as planes. The pixels
  // land at kPixelsAt only if the palette has exactly 256 entries.
  for (int channel = 0; channel < 3; ++channel) {
    for (const PaletteEntry& colour : picture.palette) {
      const int value = channel == 0 ? colour.red : channel == 1 ? colour.green : colour.blue;
      put16(file, static_cast<std::uint32_t>(value) * 257);
    }
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto line = picture.indices.begin() + static_cast<std::ptrdiff_t>(y * picture.width);
    file.insert(file.end(), line, line + picture.width);
    // A line of 5 pixels repeats index 4 as its sixth. Width 0 counts as even, so this never reads
    // before the line.
    if (widened) file.push_back(line[picture.width - 1]);
  }
  return file;
}

}  // namespace veldrin::import
