#include "mag/mag_decoder.h"

#include <algorithm>
#include <optional>

#include "mag/copy_positions.h"
#include "mag/mag_layout.h"

namespace veldrin {
namespace {

using Bytes = std::span<const unsigned char>;

// A section of the file, once it is known to lie inside it.
struct Section {
  const unsigned char* bytes = nullptr;
  std::uint64_t size = 0;
};

Section sectionOf(Bytes file, const MagLayout& layout, const MagSection& section) {
  return {file.data() + *layout.headerOffset + section.offset, section.size};
}

// Decodes the flags and units of every stored line into `stored` (storedWidth x height).
// Returns the damage it met, or nothing.
std::optional<std::string> decodeLines(const Section& flagA, const Section& flagB,
                                       const Section& pixelData, std::size_t storedWidth,
                                       std::size_t height, std::vector<std::uint8_t>& stored,
                                       DecodedMag& mag) {
  const std::size_t q = storedWidth / 4;
  std::vector<unsigned char> flagRow(q, 0);  // the flag bytes of the line above, then this
  std::uint64_t flagABit = 0;
  std::uint64_t flagBAt = 0;
  std::uint64_t pixelAt = 0;
  for (std::size_t y = 0; y < height; ++y) {
    unsigned char* line = stored.data() + y * storedWidth;
    for (std::size_t i = 0; i < q; ++i, ++flagABit) {
      const unsigned char bit = flagA.bytes[flagABit / 8] & (0x80 >> (flagABit % 8));
      if (bit != 0) {
        if (flagBAt >= flagB.size) return "flag B runs short";
        flagRow[i] = static_cast<unsigned char>(flagRow[i] ^ flagB.bytes[flagBAt++]);
      }
      for (std::size_t half = 0; half < 2; ++half) {
        const unsigned flag = half == 0 ? flagRow[i] >> 4 : flagRow[i] & 0x0F;
        const std::size_t x = 4 * i + 2 * half;
        ++mag.unitsPerFlag[flag];
        if (flag == 0) {
          if (pixelData.size - pixelAt < 2) return "the pixel data run short";
          line[x] = pixelData.bytes[pixelAt];
          line[x + 1] = pixelData.bytes[pixelAt + 1];
          pixelAt += 2;
          continue;
        }
        const CopyPosition position = kCopyPositions[flag];
        if (static_cast<long>(y) + position.dy < 0) {
          return "a copy position points above the image";
        }
        if (static_cast<long>(x) + position.dx < 0) {
          return "a copy position points left of the line";
        }
        const unsigned char* from =
            line +
            (static_cast<long>(x) + position.dy * static_cast<long>(storedWidth) + position.dx);
        line[x] = from[0];
        line[x + 1] = from[1];
      }
    }
  }
  mag.flagBBytesUsed = flagBAt;
  mag.pixelDataBytesUsed = pixelAt;
  return std::nullopt;
}

}  // namespace

std::variant<DecodedMag, std::string> decodeMag(Bytes file) {
  const MagLayout layout = readMagLayout(file);
  if (layout.damage) return *layout.damage;

  DecodedMag mag;
  mag.machineCode = layout.machineCode;
  mag.userName = layout.userName;
  mag.comment = layout.comment;
  mag.header = *layout.header;
  mag.colours = layout.paletteEntries;
  const std::size_t pixelsPerByte = mag.colours == 256 ? 1 : 2;
  const Section palette = sectionOf(file, layout, layout.palette);
  for (std::size_t i = 0; i < static_cast<std::size_t>(mag.colours); ++i) {
    const unsigned char* entry = palette.bytes + 3 * i;  // green, red, blue on file
    mag.palette[i] = {entry[1], entry[0], entry[2]};
  }

  const auto width = static_cast<std::size_t>(layout.width);
  const auto height = static_cast<std::size_t>(layout.height);
  const auto leading = static_cast<std::size_t>(layout.leadingColumns);
  const auto storedBytes = static_cast<std::size_t>(layout.storedWidth) / pixelsPerByte;
  mag.width = layout.width;
  mag.height = layout.height;
  mag.storedWidth = layout.storedWidth;

  // Bounded by the file: flag A in it holds one bit for every 4 stored bytes.
  std::vector<std::uint8_t> stored(storedBytes * height);
  if (auto damage = decodeLines(
          sectionOf(file, layout, layout.flagA), sectionOf(file, layout, layout.flagB),
          sectionOf(file, layout, layout.pixelData), storedBytes, height, stored, mag)) {
    return *damage;
  }
  mag.pixels.resize(width * height);
  // An empty image has no stored lines, so there is no column `leading` to start from.
  if (width == 0) return mag;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* line = stored.data() + y * storedBytes;
    std::uint8_t* to = mag.pixels.data() + y * width;
    if (pixelsPerByte == 1) {
      std::copy(line + leading, line + leading + width, to);
      continue;
    }
    for (std::size_t x = leading; x < leading + width; ++x) {  // the left pixel high
      *to++ = static_cast<std::uint8_t>(x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 0x0F);
    }
  }
  return mag;
}

}  // namespace veldrin
