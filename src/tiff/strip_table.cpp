#include "tiff/strip_table.h"

#include <algorithm>
#include <vector>

#include "core/messages.h"

namespace veldrin::tiff {
namespace {

// Values per read of a table: a count far beyond the file's end costs no more memory than
// the values that are really there.
constexpr std::size_t kPieceValues = 4096;

bool isTableType(const Entry& entry) { return entry.type == kShort || entry.type == kLong; }

// The `entry.count` SHORT or LONG values of a table: held in the value field when they fit
// in its 4 bytes, else read from the file at the field's position.
std::vector<std::uint32_t> readTable(InputStream& tiff, const Entry& entry, int byteOrder) {
  const std::size_t size = entry.type == kShort ? 2 : 4;
  const auto word = [&](std::span<const unsigned char> bytes, std::size_t at) -> std::uint32_t {
    return size == 2 ? getWord16(bytes, at, byteOrder) : getWord32(bytes, at, byteOrder);
  };
  std::vector<std::uint32_t> values;
  if (entry.count <= 4 / size) {
    for (std::size_t i = 0; i < entry.count; ++i)
      values.push_back(word(entry.fieldBytes, i * size));
    return values;
  }
  if (!tiff.seek(entry.field)) throw Failure(Message::kTiffUnreadable);
  std::vector<unsigned char> piece(std::min<std::size_t>(entry.count, kPieceValues) * size);
  std::uint32_t left = entry.count;
  while (left > 0) {
    const std::size_t want = std::min<std::size_t>(left, kPieceValues);
    if (tiff.read(piece.data(), size, want) < want) throw Failure(Message::kTiffEndedEarly);
    for (std::size_t i = 0; i < want; ++i) values.push_back(word(piece, i * size));
    left -= static_cast<std::uint32_t>(want);
  }
  return values;
}

// Strip lengths of RowsPerStrip lines each, the last strip holding the rest of the lines and
// any strip beyond the image none.
std::vector<std::uint32_t> lengthsFromRows(std::size_t strips, std::uint32_t rowsPerStrip,
                                           const ImageInfo& info) {
  const auto height = static_cast<std::uint64_t>(info.height);
  const auto width = static_cast<std::uint64_t>(info.width());
  std::vector<std::uint32_t> lengths(strips, 0);
  for (std::size_t i = 0; i < strips; ++i) {
    const std::uint64_t firstRow = static_cast<std::uint64_t>(i) * rowsPerStrip;
    if (firstRow >= height) break;
    // At most 65535 lines of 2048 bytes: the length fits in 32 bits.
    lengths[i] = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(rowsPerStrip, height - firstRow) * width);
  }
  return lengths;
}

}  // namespace

void readStripTables(InputStream& tiff, const StripFields& fields, ImageInfo& info) {
  if (!fields.offsets || fields.offsets->count <= 1) return;
  const Entry& offsets = *fields.offsets;
  const bool lengthsGiven = fields.byteCounts && fields.byteCounts->count == offsets.count &&
                            isTableType(*fields.byteCounts);
  if (!isTableType(offsets) || (!lengthsGiven && !fields.rowsPerStrip)) {
    throw Failure(Message::kNoImageData);
  }
  const std::vector<std::uint32_t> positions = readTable(tiff, offsets, info.byteOrder);
  const std::vector<std::uint32_t> lengths =
      lengthsGiven ? readTable(tiff, *fields.byteCounts, info.byteOrder)
                   : lengthsFromRows(positions.size(), *fields.rowsPerStrip, info);
  info.strips.clear();
  info.strips.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    info.strips.push_back({positions[i], lengths[i]});
  info.stripOffset = info.strips.front().offset;
}

}  // namespace veldrin::tiff
