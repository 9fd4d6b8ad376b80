#include "tiff/tiff_head.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/messages.h"
#include "tiff/listing.h"
#include "tiff/palette.h"
#include "tiff/strip_table.h"
#include "tiff/tiff_format.h"

namespace veldrin {
namespace {

using tiff::Entry;
using tiff::kEntrySize;
using tiff::kHeadSize;

// What the walk finds besides the fields of ImageInfo.
struct WalkFindings {
  tiff::StripFields strips;
  bool widthGiven = false;
  bool lengthGiven = false;
};

// The directory's count and entries. They come from the head when they lie wholly inside
// it, else from the file, all of them before the walk begins, so that a file ending inside
// its directory is refused before anything is listed.
std::vector<unsigned char> loadDirectory(InputStream& tiff, std::span<const unsigned char> head,
                                         std::uint32_t position, int byteOrder) {
  const auto readAt = [&](std::uint64_t at, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    if (at + size <= kHeadSize) {
      std::memcpy(bytes.data(), head.data() + at, size);
      return bytes;
    }
    if (!tiff.seek(at)) throw Failure(Message::kTiffUnreadable);
    if (tiff.read(bytes.data(), 1, size) < size) throw Failure(Message::kTiffEndedEarly);
    return bytes;
  };
  std::vector<unsigned char> directory = readAt(position, 2);
  const auto count = static_cast<std::int16_t>(tiff::getWord16(directory, 0, byteOrder));
  if (count <= 0) return directory;
  const std::vector<unsigned char> entries =
      readAt(std::uint64_t{position} + 2, static_cast<std::size_t>(count) * kEntrySize);
  directory.insert(directory.end(), entries.begin(), entries.end());
  return directory;
}

void applyWidth(std::uint32_t width, ImageInfo& info) {
  if (width > tiff::kMaxWidth) throw Failure(Message::kTooWide);
  // Every ImageWidth entry sets the padding anew, so a later entry leaves no stale pad.
  info.pad = 0;
  info.paddedWidth = static_cast<std::int32_t>(width);
  if (const std::uint32_t rest = width % 4; rest != 0) {
    info.pad = static_cast<std::int32_t>(4 - rest);
    if (info.pad % 2 != 0) throw Failure(Message::kOddWidth);
    info.paddedWidth += info.pad;
  }
}

void applyEntry(const Entry& entry, ImageInfo& info, WalkFindings& found) {
  switch (entry.tag) {
    case tiff::kImageWidth:
      applyWidth(entry.value, info);
      found.widthGiven = true;
      return;
    case tiff::kImageLength:
      if (entry.value > tiff::kMaxHeight) throw Failure(Message::kTooTall);
      info.height = static_cast<std::int32_t>(entry.value);
      found.lengthGiven = true;
      return;
    case tiff::kBitsPerSample:
      info.bitsPerSample = static_cast<std::int16_t>(entry.value & 0xFFFF);
      return;
    case tiff::kCompression:
      if (entry.value > 1) throw Failure(Message::kCompression);
      return;
    case tiff::kPhotometric:
      info.photometric = static_cast<std::int32_t>(entry.value);
      return;
    case tiff::kStripOffsets:
      info.stripOffset = entry.value;
      found.strips.offsets = entry;
      return;
    case tiff::kRowsPerStrip:
      found.strips.rowsPerStrip = entry.value;
      return;
    case tiff::kStripByteCounts:
      found.strips.byteCounts = entry;
      return;
    case tiff::kColorMap:
      if (entry.type != tiff::kShort || entry.count != tiff::kColourMapValues) {
        throw Failure(Message::kPaletteForm);
      }
      info.colourMapOffset = entry.value;
      return;
    default:
      return;
  }
}

WalkFindings walkDirectory(std::span<const unsigned char> directory, bool listing, Console& console,
                           ImageInfo& info) {
  WalkFindings found;
  const std::size_t entries = (directory.size() - 2) / kEntrySize;
  for (std::size_t i = 0; i < entries; ++i) {
    const Entry entry = tiff::decodeEntry(directory, 2 + i * kEntrySize, info.byteOrder);
    if (listing) tiff::printEntryLine(console, entry);
    applyEntry(entry, info, found);
  }
  return found;
}

}  // namespace

void readTiffHead(InputStream& tiff, bool detailListing, Console& console, ImageInfo& info,
                  Palette& palette) {
  std::array<unsigned char, kHeadSize> head;
  if (tiff.read(head.data(), 1, kHeadSize) < kHeadSize) throw Failure(Message::kTiffEndedEarly);
  if (head[0] == 'I' && head[1] == 'I') {
    info.byteOrder = tiff::kLittleEndian;
  } else if (head[0] == 'M' && head[1] == 'M') {
    info.byteOrder = tiff::kBigEndian;
  } else {
    throw Failure(Message::kByteOrder);
  }
  const std::uint32_t directoryOffset = tiff::getWord32(head, 4, info.byteOrder);
  info.directoryOffset = directoryOffset;

  const bool listing = detailListing;
  const std::vector<unsigned char> directory =
      loadDirectory(tiff, head, directoryOffset, info.byteOrder);
  const WalkFindings found = walkDirectory(directory, listing, console, info);

  // A picture without a column or a line has no image data either.
  if (info.stripOffset < 0 || !found.widthGiven || !found.lengthGiven || info.width() == 0 ||
      info.height == 0) {
    throw Failure(Message::kNoImageData);
  }
  tiff::readStripTables(tiff, found.strips, info);
  if (info.bitsPerSample != 8) throw Failure(Message::kNot256Colours, info.bitsPerSample);
  if (info.colourMapOffset > 0) {
    if (listing) console.print("２５６色パレットあり\n");
    tiff::loadColourMap(tiff, info, listing, console, palette);
  } else {
    if (listing) console.print("２５６色パレットなし\n");
    tiff::buildDefaultPalette(info.photometric, listing, console, palette);
  }
}

}  // namespace veldrin
