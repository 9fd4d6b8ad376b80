#include "tiff/tiff_head.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/signatures.h"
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

// The names of the compressions a user is likely to meet, for the explanation of a refusal.
std::string compressionName(std::uint32_t compression) {
  switch (compression) {
    case 2:
      return " (CCITT RLE)";
    case 3:
      return " (CCITT fax 3)";
    case 4:
      return " (CCITT fax 4)";
    case 5:
      return " (LZW)";
    case 6:
    case 7:
      return " (JPEG)";
    case 8:
    case 32946:
      return " (Deflate)";
    case 32773:
      return " (PackBits)";
    case 34925:
      return " (LZMA)";
    case 50000:
      return " (Zstandard)";
    case 50001:
      return " (WebP)";
    default:
      return "";
  }
}

// What a file that is no TIFF file is, by its first bytes.
std::string kindOfFile(std::span<const unsigned char> head) {
  const PictureKind kind = pictureKindOf(head);
  switch (kind) {
    case PictureKind::kUnknown:
    case PictureKind::kTiff:
    case PictureKind::kBigTiff:
    // Kinds the messages have never named: the reader says what it found instead.
    case PictureKind::kHeif:
    case PictureKind::kNetpbm:
      return "";
    default:
      return "not a TIFF file (" + std::string(pictureKindName(kind)) + " signature)";
  }
}

// Why a picture is not one of 256 colours: its samples per pixel when it has several (the
// bits number is then the position of its list), else its bits per sample.
std::string samplesReason(const ImageInfo& info) {
  if (info.samplesPerPixel > 1) {
    std::string kind;
    if (info.photometric == 2) kind = info.samplesPerPixel == 3 ? " (RGB)" : " (RGB with alpha)";
    if (info.photometric == 5) kind = " (CMYK)";
    if (info.photometric == 6) kind = " (YCbCr)";
    if (info.photometric == 0 || info.photometric == 1) kind = " (grey with alpha)";
    return std::to_string(info.samplesPerPixel) + " samples per pixel" + kind;
  }
  return std::to_string(info.bitsPerSample) + " bits per sample";
}

void applyWidth(std::uint32_t width, ImageInfo& info) {
  if (width > tiff::kMaxWidth) {
    throw Failure(Message::kTooWide).because(std::to_string(width) + " pixels wide (2048 at most)");
  }
  // Every ImageWidth entry sets the padding anew, so a later entry leaves no stale pad.
  info.pad = 0;
  info.paddedWidth = static_cast<std::int32_t>(width);
  if (const std::uint32_t rest = width % 4; rest != 0) {
    info.pad = static_cast<std::int32_t>(4 - rest);
    if (info.pad % 2 != 0) {
      throw Failure(Message::kOddWidth)
          .because("an odd width of " + std::to_string(width) + " pixels");
    }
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
      if (entry.value > tiff::kMaxHeight) {
        throw Failure(Message::kTooTall)
            .because(std::to_string(entry.value) + " lines tall (65535 at most)");
      }
      info.height = static_cast<std::int32_t>(entry.value);
      found.lengthGiven = true;
      return;
    case tiff::kBitsPerSample:
      info.bitsPerSample = static_cast<std::int16_t>(entry.value & 0xFFFF);
      return;
    case tiff::kCompression:
      if (entry.value > 1) {
        throw Failure(Message::kCompression)
            .because("compression " + std::to_string(entry.value) + compressionName(entry.value) +
                     " is not supported");
      }
      return;
    case tiff::kPhotometric:
      info.photometric = static_cast<std::int32_t>(entry.value);
      return;
    case tiff::kSamplesPerPixel:
      info.samplesPerPixel = entry.value;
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
        // A colour map of 3 x 2^n values belongs to a picture of n bits per sample.
        std::string reason = "a colour map of " + std::to_string(entry.count) + " values";
        for (int bits = 1; bits < 8; ++bits) {
          if (entry.count == 3u << bits) {
            reason += ", " + std::to_string(1 << bits) + " colours of " + std::to_string(bits) +
                      " bits per sample (8 needed)";
          }
        }
        throw Failure(Message::kPaletteForm).because(std::move(reason));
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
  if (const std::size_t got = tiff.read(head.data(), 1, kHeadSize); got < kHeadSize) {
    const std::string kind = kindOfFile(std::span(head).first(got));
    Failure failure = Failure(Message::kTiffEndedEarly)
                          .because(!kind.empty() ? kind
                                                 : "only " + std::to_string(got) +
                                                       " bytes long (a TIFF file veldrin reads "
                                                       "holds at least 1024)");
    // A picture of another kind is for veldrin-import, not a TIFF file cut short.
    if (!kind.empty()) throw std::move(failure).suggesting(Hint::kConvert);
    throw failure;
  }
  if (head[0] == 'I' && head[1] == 'I') {
    info.byteOrder = tiff::kLittleEndian;
  } else if (head[0] == 'M' && head[1] == 'M') {
    info.byteOrder = tiff::kBigEndian;
  } else {
    const std::string kind = kindOfFile(head);
    throw Failure(Message::kByteOrder)
        .because(!kind.empty() ? kind : "not a TIFF file (no II or MM at its start)");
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
    throw Failure(Message::kNoImageData)
        .because(info.stripOffset < 0 || !found.widthGiven || !found.lengthGiven
                     ? "no picture data (no StripOffsets, ImageWidth or ImageLength)"
                     : "a picture of " + std::to_string(info.width()) + " x " +
                           std::to_string(info.height) + " pixels holds nothing");
  }
  tiff::readStripTables(tiff, found.strips, info);
  if (info.bitsPerSample != 8) {
    throw Failure(Message::kNot256Colours, info.bitsPerSample).because(samplesReason(info));
  }
  if (info.colourMapOffset > 0) {
    if (listing) console.print("２５６色パレットあり\n");
    tiff::loadColourMap(tiff, info, listing, console, palette);
  } else {
    if (listing) console.print("２５６色パレットなし\n");
    tiff::buildDefaultPalette(info.photometric, listing, console, palette);
  }
}

}  // namespace veldrin
