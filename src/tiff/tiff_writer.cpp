/*
 * Builds a complete 8-bit palette TIFF in memory and finds the Software text in an existing TIFF
 * stream. The encoder works out all offsets first, puts them in the directory, then appends
 * header, directory, text, colour map and pixels in that same order, so a change to one part's
 * size must also change the offsets after it. The reading half fetches small pieces through one
 * helper, and a failed seek or short read ends the search with an empty result.
 */
#include "tiff/tiff_writer.h"

#include <algorithm>

#include "core/signatures.h"
#include "tiff/tiff_format.h"

namespace veldrin::tiff {
namespace {

// Holds plain numbers; the writing loop picks the byte layout of the value field from type and
// count.
struct WrittenEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;  // the value itself when it fits in 4 bytes, else its offset
};

// Low byte first, to match the "II" mark: 300 becomes 44, 1.
void put16(std::vector<unsigned char>& file, std::uint32_t value) {
  file.push_back(static_cast<unsigned char>(value & 0xFF));
  file.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

void put32(std::vector<unsigned char>& file, std::uint32_t value) {
  put16(file, value & 0xFFFF);
  put16(file, value >> 16);
}

// Bytes at `offset` of the stream, all of them or nothing.
std::optional<std::vector<unsigned char>> bytesAt(InputStream& file, std::uint64_t offset,
                                                  std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (!file.seek(offset) || file.read(bytes.data(), 1, count) != count) return std::nullopt;
  return bytes;
}

}  // namespace

std::vector<unsigned char> encodePaletteTiff(const IndexedImage& image, std::string_view software) {
  const std::uint32_t width = writtenWidth(image.width);
  const std::uint32_t height = image.height;
  constexpr std::uint32_t kEntries = 12;
  constexpr std::uint32_t kDirectoryAt = 8;
  constexpr std::uint32_t kSoftwareAt = kDirectoryAt + 2 + 12 * kEntries + 4;
  // The text with its closing 0, padded to an even length: TIFF values start on a word.
  const auto softwareCount = static_cast<std::uint32_t>(software.size() + 1);
  // With "veldrin-import 1.0" the text starts at 158 and counts 19 bytes, so one pad byte puts the
  // colour map at 178 and the pixels at 178 + 1536 = 1714.
  const std::uint32_t colourMapAt = kSoftwareAt + softwareCount + softwareCount % 2;
  const std::uint32_t pixelsAt = colourMapAt + kColourMapValues * 2;
  const std::uint32_t pixelBytes = width * height;  // at most 2048 x 65535: no wrap

  // TIFF wants entries in ascending tag order, so a new one goes in by its number and kEntries
  // grows with it, which also moves the offsets.
  const WrittenEntry entries[kEntries] = {
      {kImageWidth, kLong, 1, width},
      {kImageLength, kLong, 1, height},
      {kBitsPerSample, kShort, 1, 8},
      {kCompression, kShort, 1, 1},  // none
      {kPhotometric, kShort, 1, 3},  // palette
      {kStripOffsets, kLong, 1, pixelsAt},
      {kSamplesPerPixel, kShort, 1, 1},
      {kRowsPerStrip, kLong, 1, height},  // one strip
      {kStripByteCounts, kLong, 1, pixelBytes},
      {kPlanarConfiguration, kShort, 1, 1},  // chunky
      {kSoftware, kAscii, softwareCount, kSoftwareAt},
      {kColorMap, kShort, kColourMapValues, colourMapAt},
  };

  std::vector<unsigned char> file;
  file.reserve(pixelsAt + pixelBytes);
  file.push_back('I');
  file.push_back('I');
  put16(file, 42);
  put32(file, kDirectoryAt);
  put16(file, kEntries);
  for (const WrittenEntry& entry : entries) {
    put16(file, entry.tag);
    put16(file, entry.type);
    put32(file, entry.count);
    // A SHORT value sits in the first two of the four bytes.
    if (entry.type == kShort && entry.count == 1) {
      put16(file, entry.value);
      put16(file, 0);
    } else {
      put32(file, entry.value);
    }
  }
  put32(file, 0);
  file.insert(file.end(), software.begin(), software.end());
  // Adds the text's closing 0 and any pad byte in one step.
  file.resize(colourMapAt, 0);
  // One whole plane per pass; the palette must hold 256 colours, or the pixels would miss
  // pixelsAt.
  for (int channel = 0; channel < 3; ++channel) {
    for (const PaletteEntry& colour : *image.palette) {
      const int value = channel == 0 ? colour.red : channel == 1 ? colour.green : colour.blue;
      // Times 257 repeats the byte in both halves: 0xAB becomes 0xABAB, and 255 becomes 65535.
      put16(file, static_cast<std::uint32_t>(value) * 257);
    }
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    // Steps by the source width, not the written one: the extra column exists only in the file.
    const auto line = image.indices.begin() + static_cast<std::ptrdiff_t>(y * image.width);
    file.insert(file.end(), line, line + image.width);
    if (width != image.width) file.push_back(line[image.width - 1]);
  }
  return file;
}

std::optional<std::string> softwareOf(InputStream& file, std::size_t limit) {
  const auto head = bytesAt(file, 0, 8);
  if (!head) return std::nullopt;
  if (pictureKindOf(*head) != PictureKind::kTiff) return std::nullopt;
  const int order = (*head)[0] == 'I' ? kLittleEndian : kBigEndian;
  const std::uint32_t directoryAt = getWord32(*head, 4, order);
  const auto count = bytesAt(file, directoryAt, 2);
  if (!count) return std::nullopt;
  const std::uint16_t entries = getWord16(*count, 0, order);
  // Entries one at a time: a damaged count costs reads, never a large buffer.
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Widened to 64 bits so that a directory position near 4 GiB cannot wrap round to the start.
    const auto bytes = bytesAt(file, std::uint64_t{directoryAt} + 2 + kEntrySize * i, kEntrySize);
    if (!bytes) return std::nullopt;
    const Entry entry = decodeEntry(*bytes, 0, order);
    if (entry.tag != kSoftware) continue;
    // The first Software entry decides: with another type the search ends here.
    if (entry.type != kAscii) return std::nullopt;
    // Capped before any buffer is made, so a huge count allocates no more than limit bytes.
    const std::size_t length = std::min<std::size_t>(entry.count, limit);
    std::optional<std::vector<unsigned char>> text;
    if (entry.count <= 4) {
      text.emplace(entry.fieldBytes.begin(), entry.fieldBytes.begin() + length);
    } else {
      text = bytesAt(file, entry.field, length);
    }
    if (!text) return std::nullopt;
    std::string software(text->begin(), text->end());
    // Cuts at the first 0; without one, find gives npos and min keeps the full size.
    software.resize(std::min(software.size(), software.find('\0')));
    return software;
  }
  return std::nullopt;
}

}  // namespace veldrin::tiff
