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

// Visits the `entry.count` SHORT or LONG values of a table in order: held in the value
// field when they fit in its 4 bytes, else read from the file at the field's position in
// pieces, all of them, so that a table the file ends inside is found wherever it ends.
template <typename Visit>
void visitTable(InputStream& tiff, const Entry& entry, int byteOrder, Visit visit) {
  const std::size_t size = entry.type == kShort ? 2 : 4;
  const auto word = [&](std::span<const unsigned char> bytes, std::size_t at) -> std::uint32_t {
    return size == 2 ? getWord16(bytes, at, byteOrder) : getWord32(bytes, at, byteOrder);
  };
  if (entry.count <= 4 / size) {
    for (std::size_t i = 0; i < entry.count; ++i) visit(i, word(entry.fieldBytes, i * size));
    return;
  }
  if (!tiff.seek(entry.field)) throw Failure(Message::kTiffUnreadable);
  std::vector<unsigned char> piece(std::min<std::size_t>(entry.count, kPieceValues) * size);
  std::size_t index = 0;
  while (index < entry.count) {
    const std::size_t want = std::min<std::size_t>(entry.count - index, kPieceValues);
    if (tiff.read(piece.data(), size, want) < want) throw Failure(Message::kTiffEndedEarly);
    for (std::size_t i = 0; i < want; ++i) visit(index + i, word(piece, i * size));
    index += want;
  }
}

// A strip the picture needs: its place in the tables and its length.
struct NeededStrip {
  std::size_t index;
  std::uint32_t length;
};

// The strips that hold the picture's bytes, by the lengths table: strips of no length, and
// strips past the last byte the picture needs, are left out.
std::vector<NeededStrip> neededByLengths(InputStream& tiff, const Entry& lengths,
                                         std::uint64_t pictureBytes, int byteOrder) {
  std::vector<NeededStrip> needed;
  std::uint64_t total = 0;
  visitTable(tiff, lengths, byteOrder, [&](std::size_t index, std::uint32_t length) {
    if (total >= pictureBytes || length == 0) return;
    needed.push_back({index, length});
    total += length;
  });
  return needed;
}

// The strips that hold the picture's lines, by RowsPerStrip: every strip but the last holds
// RowsPerStrip lines or the lines left, whichever is fewer; the last one holds all the lines
// left, whatever RowsPerStrip is. At most 65535 lines of 2048 bytes: a length fits in 32 bits.
std::vector<NeededStrip> neededByRows(std::size_t strips, std::uint32_t rowsPerStrip,
                                      const ImageInfo& info) {
  const auto width = static_cast<std::uint64_t>(info.width());
  std::uint64_t left = static_cast<std::uint64_t>(info.height);
  std::vector<NeededStrip> needed;
  for (std::size_t i = 0; i + 1 < strips && left > 0 && rowsPerStrip > 0; ++i) {
    const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, left);
    needed.push_back({i, static_cast<std::uint32_t>(rows * width)});
    left -= rows;
  }
  if (left > 0) needed.push_back({strips - 1, static_cast<std::uint32_t>(left * width)});
  return needed;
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
  const std::uint64_t pictureBytes =
      static_cast<std::uint64_t>(info.width()) * static_cast<std::uint64_t>(info.height);
  const std::vector<NeededStrip> needed =
      lengthsGiven ? neededByLengths(tiff, *fields.byteCounts, pictureBytes, info.byteOrder)
                   : neededByRows(offsets.count, *fields.rowsPerStrip, info);
  // Only the positions of the needed strips are kept; the first position stays the image
  // data's position even when that strip holds nothing.
  info.strips.clear();
  info.strips.reserve(needed.size());
  std::size_t next = 0;
  std::uint32_t first = 0;
  visitTable(tiff, offsets, info.byteOrder, [&](std::size_t index, std::uint32_t position) {
    if (index == 0) first = position;
    if (next < needed.size() && needed[next].index == index) {
      info.strips.push_back({position, needed[next].length});
      ++next;
    }
  });
  // No strip holds anything: the image data end at once, as they did with every strip kept.
  if (info.strips.empty()) info.strips.push_back({first, 0});
  info.stripOffset = first;
}

}  // namespace veldrin::tiff
