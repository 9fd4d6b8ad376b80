#pragma once
// Writing a picture of palette indices as the TIFF file veldrin accepts, and reading back
// the Software tag that tells such a file from the user's other TIFF files.
//
//   offset   size          content
//   0        8             "II", 42, directory offset 8
//   8        2 + 12 n + 4  the directory: n entries in tag order, then 0 (no next one)
//   ...      S             Software: the writer's name and version, ending in 0, even length
//   ...      1536          ColorMap: 256 red, 256 green, 256 blue values, 16 bits each
//   ...      W x H         the pixels, line by line: one uncompressed strip, a byte a pixel
//
// The colour map keeps each 8-bit channel c as c x 257, so its high byte (which veldrin
// reads) is c again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "tiff/image_info.h"

namespace veldrin::tiff {

/// A picture of palette indices, line by line from the top.
struct IndexedImage {
  std::span<const std::uint8_t> indices;  ///< width x height
  std::uint32_t width = 0;                ///< 1 to 2048
  std::uint32_t height = 0;               ///< 1 to 65535
  const Palette* palette = nullptr;       ///< the colour of every index
};

/// The width the TIFF file of a picture has: veldrin takes only even widths, so an odd
/// one gets one more column, a copy of the last.
inline std::uint32_t writtenWidth(std::uint32_t width) { return width + width % 2; }

/// The whole TIFF file of `image`, whose Software tag (ASCII) holds `software`, such as
/// "veldrin-import 1.0". Throws std::bad_alloc.
std::vector<unsigned char> encodePaletteTiff(const IndexedImage& image, std::string_view software);

/// The Software tag of the first directory of a TIFF file, in either byte order, at most
/// its first `limit` bytes; nothing when the stream is no TIFF file or has no such tag.
std::optional<std::string> softwareOf(InputStream& file, std::size_t limit = 256);

}  // namespace veldrin::tiff
