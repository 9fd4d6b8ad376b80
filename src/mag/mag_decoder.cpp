#include "mag/mag_decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "mag/copy_positions.h"

namespace veldrin {
namespace {

using Bytes = std::span<const unsigned char>;

// A section of the file, once it is known to lie inside it.
struct Section {
  const unsigned char* bytes = nullptr;
  std::uint64_t size = 0;
};

// The section at `offset` from the header of `size` bytes, or nothing when it leaves the
// file. 64-bit sums of 32-bit values cannot wrap.
std::optional<Section> sectionOf(Bytes file, std::uint64_t headerAt, std::uint64_t offset,
                                 std::uint64_t size) {
  const std::uint64_t start = headerAt + offset;
  if (start > file.size() || size > file.size() - start) return std::nullopt;
  return Section{file.data() + start, size};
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
  if (file.size() < kMagSignature.size() ||
      std::memcmp(file.data(), kMagSignature.data(), kMagSignature.size()) != 0) {
    return std::string("no MAG signature");
  }
  if (file.size() < kCommentAt) return std::string("the file ends inside the user name");
  const auto terminator = std::find(file.begin() + kCommentAt, file.end(), kMagTerminator);
  if (terminator == file.end()) return std::string("no 0x1A after the user name and comment");

  DecodedMag mag;
  mag.machineCode.assign(file.begin() + kMachineCodeAt,
                         file.begin() + kMachineCodeAt + kMachineCode.size());
  mag.userName.assign(file.begin() + kUserNameFieldAt,
                      file.begin() + kUserNameFieldAt + kUserNameFieldSize);
  auto commentBegin = file.begin() + kCommentAt;
  if (commentBegin != terminator && *commentBegin == ' ') ++commentBegin;  // the separator
  mag.comment.assign(commentBegin, terminator);

  const auto headerAt = static_cast<std::uint64_t>(terminator - file.begin()) + 1;
  const auto headerSection = sectionOf(file, headerAt, 0, kHeaderSize);
  if (!headerSection) return std::string("the file ends inside the header");
  mag.header = MagHeader::fromBytes(headerSection->bytes);
  const MagHeader& header = mag.header;
  mag.colours = (header.screenMode & kScreenMode256) != 0 ? 256 : 16;
  const std::size_t pixelsPerByte = mag.colours == 256 ? 1 : 2;

  const auto palette = sectionOf(file, headerAt, kHeaderSize,
                                 kPaletteSize / 256 * static_cast<unsigned>(mag.colours));
  if (!palette) return std::string("the file ends inside the palette");
  for (std::size_t i = 0; i < static_cast<std::size_t>(mag.colours); ++i) {
    const unsigned char* entry = palette->bytes + 3 * i;  // green, red, blue on file
    mag.palette[i] = {entry[1], entry[0], entry[2]};
  }

  // 16-bit coordinates, as they are written: xEnd = xStart + width - 1 wraps there.
  const auto width = static_cast<std::uint16_t>(header.xEnd - header.xStart + 1);
  const auto height = static_cast<std::uint16_t>(header.yEnd - header.yStart + 1);
  // A flag byte covers two units of two bytes: 4 columns, or 8 at two pixels a byte.
  const std::size_t flagColumns = 4 * pixelsPerByte;
  const std::size_t leading = header.xStart % flagColumns;  // columns stored left of the image
  const std::size_t storedWidth =
      width == 0 ? 0 : (leading + width + flagColumns - 1) / flagColumns * flagColumns;
  const std::size_t storedBytes = storedWidth / pixelsPerByte;
  mag.width = width;
  mag.height = height;
  mag.storedWidth = static_cast<std::int32_t>(storedWidth);

  const std::uint64_t flagBytes = static_cast<std::uint64_t>(storedBytes / 4) * height;
  const auto flagA = sectionOf(file, headerAt, header.flagAOffset, (flagBytes + 7) / 8);
  if (!flagA) return std::string("flag A lies outside the file");
  const auto flagB = sectionOf(file, headerAt, header.flagBOffset, header.flagBSize);
  if (!flagB) return std::string("flag B lies outside the file");
  const auto pixelData = sectionOf(file, headerAt, header.pixelDataOffset, header.pixelDataSize);
  if (!pixelData) return std::string("the pixel data lie outside the file");

  // Bounded by the file: flag A in it holds one bit for every 4 stored bytes.
  std::vector<std::uint8_t> stored(storedBytes * height);
  if (auto damage = decodeLines(*flagA, *flagB, *pixelData, storedBytes, height, stored, mag)) {
    return *damage;
  }
  mag.pixels.resize(static_cast<std::size_t>(width) * height);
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
