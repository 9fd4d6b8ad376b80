/*
 * Reads a MAG file from the front: signature, text fields, terminator, header, then the geometry
 * and the place of each section. The first damage ends the reading, and the fields filled in up to
 * then stay for the caller to show. placeGeometry works out the sections from the header and
 * placeSections then holds them against the file, so they must run in that order. decodeMag relies
 * on these checks: it reads the palette and flag A without testing their bounds again.
 */
#include "mag/mag_layout.h"

#include <algorithm>
#include <cstring>

namespace veldrin {
namespace {

using Bytes = std::span<const unsigned char>;

std::string bytesAt(Bytes file, std::size_t at, std::size_t count) {
  // This test keeps the subtraction below from wrapping. A field cut off by the end of the file
  // comes back shorter, not padded.
  if (at >= file.size()) return {};
  count = std::min(count, file.size() - at);
  return std::string(reinterpret_cast<const char*>(file.data() + at), count);
}

std::string countOf(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "flag A lies outside the file: 8000 bytes from header offset 800, and the file holds 5000
// bytes from the header on": the numbers that show which field lies.
std::string outsideTheFile(const std::string& what, const MagSection& section, std::uint64_t room) {
  return what + " outside the file: " + countOf(section.size, "byte", "bytes") +
         " from header offset " + std::to_string(section.offset) + ", and the file holds " +
         countOf(room, "byte", "bytes") + " from the header on";
}

// The geometry of the stored lines: each begins at xStart rounded down to a whole flag byte
// (4 columns, or 8 at two pixels a byte) and ends with the flag byte that holds xEnd.
void placeGeometry(MagLayout& layout) {
  const MagHeader& header = *layout.header;
  layout.paletteEntries = (header.screenMode & kScreenMode256) != 0 ? 256 : 16;
  // The 256-colour bit wins over the 8-colour bit. An 8-colour picture still has 16 palette
  // entries and two pixels a byte, so the sizes below follow paletteEntries, not colours.
  layout.colours = layout.paletteEntries == 256                     ? 256
                   : (header.screenMode & kScreenMode8Colours) != 0 ? 8
                                                                    : 16;
  const std::size_t pixelsPerByte = layout.paletteEntries == 256 ? 1 : 2;
  // 16-bit coordinates, as they are written: xEnd = xStart + width - 1 wraps there.
  const auto width = static_cast<std::uint16_t>(header.xEnd - header.xStart + 1);
  // An end one below its start gives 0, an empty picture; so does a full span of 65536, which
  // wraps.
  const auto height = static_cast<std::uint16_t>(header.yEnd - header.yStart + 1);
  const std::size_t flagColumns = 4 * pixelsPerByte;
  const std::size_t leading = header.xStart % flagColumns;
  // At 256 colours, xStart 6 and xEnd 15 give width 10 and leading 2, so (2 + 10 + 3) / 4 * 4 = 12
  // columns are stored, 4 to 15. Width 0 needs its own case, or the leading columns alone would
  // round up to a stored flag byte.
  const std::size_t storedWidth =
      width == 0 ? 0 : (leading + width + flagColumns - 1) / flagColumns * flagColumns;
  layout.width = width;
  layout.height = height;
  layout.storedWidth = static_cast<std::int32_t>(storedWidth);
  layout.leadingColumns = static_cast<std::int32_t>(leading);

  const std::uint64_t flagBytes = storedWidth / pixelsPerByte / 4 * std::uint64_t{height};
  layout.palette = {kHeaderSize, 3 * static_cast<std::uint64_t>(layout.paletteEntries)};
  // The header has no size for flag A, so it comes from the geometry. The bits run on from line to
  // line and only the last byte is padded: 12 stored bytes a line make 3 flag bytes, and 5 such
  // lines need 15 bits, or 2 bytes.
  layout.flagA = {header.flagAOffset, (flagBytes + 7) / 8};
  layout.flagB = {header.flagBOffset, header.flagBSize};
  layout.pixelData = {header.pixelDataOffset, header.pixelDataSize};
}

std::optional<std::string> placeSections(const MagLayout& layout) {
  const std::uint64_t room = layout.fileSize - *layout.headerOffset;
  if (room < layout.palette.end()) {
    // Cannot wrap, as readMagLayout has already found room for the header. With 100 bytes of room,
    // (100 - 32) / 3 = 22 whole colours are there.
    const std::uint64_t whole = (room - kHeaderSize) / 3;
    return "the file ends inside the palette, after " + std::to_string(whole) + " of its " +
           std::to_string(layout.paletteEntries) + " colours";
  }
  struct Named {
    std::string begins;
    std::string outside;
    const MagSection& section;
  };
  const Named sections[] = {
      {"flag A begins",
       "flag A for " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
           " pixels lies",
       layout.flagA},
      {"flag B begins", "flag B lies", layout.flagB},
      {"the pixel data begin", "the pixel data lie", layout.pixelData},
  };
  for (const Named& named : sections) {
    // An empty section holds nothing that could overlap.
    if (named.section.size != 0 && named.section.offset < layout.palette.end()) {
      return named.begins + " at header offset " + std::to_string(named.section.offset) +
             ", inside the header or the palette of " + std::to_string(layout.paletteEntries) +
             " colours, which end at " + std::to_string(layout.palette.end());
    }
    // Testing the offset first keeps room - offset from wrapping, and no sum of offset and size is
    // needed. With room 5000, offset 800 and size 8000, 8000 exceeds 4200. An empty section must
    // still begin within the room.
    if (named.section.offset > room || named.section.size > room - named.section.offset) {
      return outsideTheFile(named.outside, named.section, room);
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t MagLayout::bytesPastLastSection() const {
  // Section ends mean something only once placeSections has passed them.
  if (!header || damage) return 0;
  // The header may place the sections in any order, so the furthest end counts, moved from header
  // offset to file offset.
  const std::uint64_t end =
      std::max({palette.end(), flagA.end(), flagB.end(), pixelData.end()}) + *headerOffset;
  return fileSize > end ? fileSize - end : 0;
}

MagLayout readMagLayout(Bytes file) {
  MagLayout layout;
  layout.fileSize = file.size();
  layout.signature = file.size() >= kMagSignature.size() &&
                     std::memcmp(file.data(), kMagSignature.data(), kMagSignature.size()) == 0;
  if (!layout.signature) {
    layout.damage = "no MAG signature";
    return layout;
  }
  layout.machineCode = bytesAt(file, kMachineCodeAt, kMachineCode.size());
  layout.userName = bytesAt(file, kUserNameFieldAt, kUserNameFieldSize);
  // The search below starts at byte 31, which must not lie past the end of the file.
  if (file.size() < kCommentAt) {
    layout.damage = "the file ends inside the user name";
    return layout;
  }
  // The first 0x1A ends the text, so a comment cannot contain that byte.
  const auto terminator = std::find(file.begin() + kCommentAt, file.end(), kMagTerminator);
  if (terminator == file.end()) {
    layout.damage = "no 0x1A after the user name and comment";
    return layout;
  }
  auto commentBegin = file.begin() + kCommentAt;
  // Only one blank is dropped; further ones belong to the comment. With the terminator right at
  // byte 31 the comment is empty.
  if (commentBegin != terminator && *commentBegin == ' ') ++commentBegin;  // the separator
  layout.comment.assign(commentBegin, terminator);
  layout.headerOffset = static_cast<std::uint64_t>(terminator - file.begin()) + 1;
  if (file.size() - *layout.headerOffset < kHeaderSize) {
    layout.damage = "the file ends inside the header";
    return layout;
  }
  layout.header = MagHeader::fromBytes(file.data() + *layout.headerOffset);
  placeGeometry(layout);
  // Runs after the geometry is stored, so a file with a misplaced section still reports its width,
  // height and colours.
  layout.damage = placeSections(layout);
  return layout;
}

}  // namespace veldrin
