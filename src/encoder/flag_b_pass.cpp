#include "encoder/flag_b_pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "driver/messages.h"
#include "encoder/progress_lines.h"
#include "encoder/search_order.h"
#include "encoder/unit_lanes.h"
#include "mag/copy_positions.h"

// The whole line is read before its units are chosen, so every copy position of every unit
// can be tested at once: per unit, a mask of the positions that hold the same two bytes
// (bit s for the s-th position of the search order). The choice is then the preferred
// candidate when its bit is set, else the lowest set bit, else none. Units are compared as
// 16-bit values, sixteen at a time, with GCC's vector extensions: plain SSE2 on any x86-64,
// AVX2 where the processor has it, portable code elsewhere.

namespace veldrin {
namespace {

// The current line and the 16 above it: all that the copy positions reach.
constexpr std::size_t kHistoryRows = kCopyReachLines + 1;
constexpr std::size_t kMaxUnits = kMaxColumns / 2;
// Units left of column 0 that a position reaches (dx down to -8 columns). They stay 0; the
// bounds rules mask them out.
constexpr std::size_t kLeftUnits = 8;
constexpr std::size_t kRowUnits = kLeftUnits + kMaxUnits;

// Position k of the search order is bit k of a match mask.
constexpr std::array<unsigned, 16> kSlotOfFlag = [] {
  std::array<unsigned, 16> slot{};
  for (unsigned s = 0; s < kSearchOrder.size(); ++s) slot[kSearchOrder[s]] = s;
  return slot;
}();
constexpr unsigned kAllPositions = (1u << kSearchOrder.size()) - 1;

// For each bit of a flag value, the search slots whose flag has that bit set: the flag of a
// one-hot choice is then four tests.
constexpr std::array<Unit, 4> kSlotsWithFlagBit = [] {
  std::array<Unit, 4> slots{};
  for (unsigned bit = 0; bit < 4; ++bit) {
    for (unsigned s = 0; s < kSearchOrder.size(); ++s) {
      if ((kSearchOrder[s] >> bit & 1u) != 0) slots[bit] = static_cast<Unit>(slots[bit] | 1u << s);
    }
  }
  return slots;
}();

constexpr int reachUp(std::size_t k) { return -kCopyPositions[k].dy; }
constexpr std::ptrdiff_t reachLeft(std::size_t k) { return kCopyPositions[k].dx / 2; }

// The positions whose lines lie within the image on line y.
unsigned positionsInImage(std::size_t y) {
  unsigned bits = 0;
  for (std::size_t k = 1; k < kCopyPositions.size(); ++k) {
    if (y >= static_cast<std::size_t>(reachUp(k))) bits |= 1u << kSlotOfFlag[k];
  }
  return bits;
}

// The positions that begin within the line, for the units of the first lane group: only
// the first four units lose any.
constexpr std::array<Unit, kLanes> kPositionsInLine = [] {
  std::array<Unit, kLanes> bits{};
  for (std::size_t u = 0; u < kLanes; ++u) {
    for (std::size_t k = 1; k < kCopyPositions.size(); ++k) {
      if (static_cast<std::ptrdiff_t>(u) + reachLeft(k) >= 0) {
        bits[u] = static_cast<Unit>(bits[u] | 1u << kSlotOfFlag[k]);
      }
    }
  }
  return bits;
}();

// Lane vectors go in and out of helpers by reference only: a function compiled for AVX2
// cannot pass them by value to one compiled for the baseline.
inline void loadLanes(UnitLanes& lanes, const Unit* at) { std::memcpy(&lanes, at, sizeof lanes); }

inline void storeLanes(Unit* at, const UnitLanes& lanes) { std::memcpy(at, &lanes, sizeof lanes); }

inline bool allLanes(const UnitLanes& lanes) { return laneMask(lanes) == kAllLanes; }

// The row of the current line (index 0) and of each line up to 16 above it.
using LineRows = std::array<const Unit*, kHistoryRows>;

// Shifts the mask up by one and sets bit 0 where the unit at position k is the same: taken
// from the last position of the search order to the first, each position ends on its
// slot's bit, with no constant to keep at hand.
template <std::size_t Slot>
inline void addMatch(UnitLanes& mask, const LineRows& rows, std::size_t u, const UnitLanes& unit) {
  constexpr std::size_t kFlag = kSearchOrder[Slot];
  UnitLanes other;
  loadLanes(other, rows[reachUp(kFlag)] + reachLeft(kFlag) + static_cast<std::ptrdiff_t>(u));
  mask = mask + mask - (UnitLanes)(unit == other);
}

// The match mask of the positions in search order into `mask`: bit s for the s-th.
template <std::size_t... S>
inline void matchMask(UnitLanes& mask, const LineRows& rows, std::size_t u, const UnitLanes& unit,
                      std::index_sequence<S...>) {
  mask = UnitLanes{};
  (addMatch<kSearchOrder.size() - 1 - S>(mask, rows, u, unit), ...);
}

// The working state of the pass: the line history and the per-line tables, each with room
// for a whole lane group beyond the widest line.
struct FlagBTables {
  std::vector<Unit> history = std::vector<Unit>(kHistoryRows * kRowUnits, 0);
  // The choice at each unit on the line above: the bit of its search slot, 0 for stored.
  std::vector<Unit> previousChoice = std::vector<Unit>(kMaxUnits + kLanes, 0);
  std::vector<Unit> flags = std::vector<Unit>(kMaxUnits + kLanes, 0);
  // The stored units of a line when the current chunk has no room for a whole line.
  std::vector<unsigned char> stored = std::vector<unsigned char>(kMaxColumns, 0);
  std::vector<unsigned char> packed = std::vector<unsigned char>(kMaxUnits / 2 + kLanes, 0);

  Unit* row(std::size_t historyRow) { return history.data() + historyRow * kRowUnits + kLeftUnits; }
};

// Appends the units of a group that go to the pixel data at `into`, exactly as many bytes
// as there are such units; returns the new count of units.
inline std::size_t collectStored(unsigned char* into, std::size_t count, const Unit* line,
                                 std::size_t u, std::size_t end, const UnitLanes& isStored) {
  unsigned bits = laneMask(isStored);
  if (u + kLanes > end) bits &= (1u << (end - u)) - 1;
  if (bits == kAllLanes) {
    std::memcpy(into + count * sizeof(Unit), line + u, sizeof(UnitLanes));
    return count + kLanes;
  }
  if (bits == 0) return count;
  // Mixed groups (photographs) would mispredict a branch per unit: every unit is written
  // at the next free place and only a stored one moves it on. A unit written beyond the
  // last stored one lies within the room of this line and is overwritten or never used.
  const std::size_t lanes = std::min(kLanes, end - u);
  for (std::size_t i = 0; i < lanes; ++i) {
    std::memcpy(into + count * sizeof(Unit), line + u + i, sizeof(Unit));
    count += (bits >> i) & 1u;
  }
  return count;
}

// Chooses the flags of units [0, end) of the line in rows[0], a lane group at a time, into
// tables.flags (whole groups, so up to kLanes - 1 entries beyond `end`), and writes the
// stored units' bytes at `storeInto`. `inImage` holds the positions whose lines lie in the
// image. Returns the number of stored units.
VELDRIN_LANE_CLONES
std::size_t chooseLine(FlagBTables& tables, const LineRows& rows, std::size_t end, unsigned inImage,
                       unsigned char* storeInto) {
  const Unit* line = rows[0];
  const UnitLanes valid = UnitLanes{} | static_cast<Unit>(inImage);
  UnitLanes inLine;
  loadLanes(inLine, kPositionsInLine.data());
  std::size_t count = 0;
  for (std::size_t u = 0; u < end; u += kLanes) {
    UnitLanes unit;
    loadLanes(unit, line + u);
    UnitLanes preferred;
    loadLanes(preferred, tables.previousChoice.data() + u);
    // Where a whole group keeps one preferred candidate (flat areas), one compare settles
    // it. The preferred candidate needs no bounds test of its own: it passed them at this
    // column on an earlier line, and they hold on every later one.
    const Unit first = tables.previousChoice[u];
    if (first != 0 && allLanes((UnitLanes)(preferred == first))) {
      const unsigned flag = kSearchOrder[static_cast<unsigned>(std::countr_zero(first))];
      const Unit* source = rows[static_cast<std::size_t>(reachUp(flag))] + reachLeft(flag);
      UnitLanes other;
      loadLanes(other, source + u);
      if (allLanes((UnitLanes)(unit == other))) {
        storeLanes(tables.flags.data() + u, UnitLanes{} | static_cast<Unit>(flag));
        continue;
      }
    }
    UnitLanes mask;
    matchMask(mask, rows, u, unit, std::make_index_sequence<kSearchOrder.size()>{});
    mask &= valid;
    if (u == 0) mask &= inLine;
    const UnitLanes keep = (UnitLanes)((mask & preferred) != 0);
    const UnitLanes lowest = mask & -mask;
    const UnitLanes choice = (keep & preferred) | (~keep & lowest);
    storeLanes(tables.previousChoice.data() + u, choice);
    UnitLanes flag = {};
    for (unsigned bit = 0; bit < 4; ++bit) {
      const UnitLanes hasBit = (UnitLanes)((choice & kSlotsWithFlagBit[bit]) != 0);  // 0 or -1
      flag |= (UnitLanes{} - hasBit) << bit;
    }
    storeLanes(tables.flags.data() + u, flag);
    const UnitLanes isStored = (UnitLanes)(choice == 0);
    count = collectStored(storeInto, count, line, u, end, isStored);
  }
  return count;
}

// The store rule for a run of units: a new chunk opens as soon as one is full, even if
// nothing more comes.
void storeUnits(ImageStore& store, MagHeader& header, const unsigned char* from, std::size_t count) {
  std::size_t left = count * sizeof(Unit);
  header.pixelDataSize += static_cast<std::uint32_t>(left);
  while (left != 0) {
    const std::size_t take = std::min(left, ImageStore::kChunkSize - store.chunkFill);
    std::memcpy(store.chunkStart[store.chunkIndex] + store.chunkFill, from, take);
    store.chunkFill += take;
    from += take;
    left -= take;
    if (store.chunkFill >= ImageStore::kChunkSize) addPixelChunk(store);
  }
}

// Units alternate high and low nibble; every line starts on a high nibble. Writes whole
// lane groups: up to kLanes / 2 - 1 bytes beyond q.
void packFlags(const Unit* flags, std::size_t q, unsigned char* into) {
  for (std::size_t i = 0; i < q; i += kLanes / 2) {
    UnitLanes lanes;
    loadLanes(lanes, flags + 2 * i);
    packFlagLanes(lanes, into + i);
  }
}

}  // namespace

EncoderGeometry encoderGeometry(const ImageInfo& info) {
  EncoderGeometry geometry;
  geometry.paddedWidth = static_cast<std::size_t>(std::max(info.paddedWidth, 0));
  geometry.height = static_cast<std::size_t>(std::max(info.height, 0));
  geometry.ownWidth = static_cast<std::size_t>(std::clamp(info.width(), 0, info.paddedWidth));
  if (geometry.paddedWidth > kMaxColumns) throw Failure(Message::kTooWide);
  return geometry;
}

void runFlagBPass(ImageData& data, const EncoderGeometry& geometry, Console& console,
                  ImageStore& store, MagHeader& header) {
  const std::size_t width = geometry.paddedWidth;
  const std::size_t units = width / 2;
  const std::size_t q = geometry.flagBytesPerLine();
  FlagBTables tables;
  ProgressLines progress(console);
  std::size_t historyRow = 0;
  header.pixelDataSize = 0;

  console.print("フラグＢを生成しています。\n");
  try {
    for (std::size_t y = 0; y < geometry.height; ++y) {
      progress.add(y);
      Unit* line = tables.row(historyRow);
      auto* lineBytes = reinterpret_cast<unsigned char*>(line);
      const std::size_t got = data.read(lineBytes, geometry.ownWidth);
      std::fill(lineBytes + geometry.ownWidth, lineBytes + width, 0);  // the padded columns
      // Units are taken until the first one whose bytes are missing.
      const std::size_t end = got < geometry.ownWidth ? got / 2 : units;

      LineRows rows{};
      for (std::size_t up = 0; up < kHistoryRows; ++up) {
        rows[up] = tables.row((historyRow + kHistoryRows - up) % kHistoryRows);
      }
      // Where the current chunk has room for the whole line, its stored units go straight
      // there; the store rule then needs only the new fill.
      unsigned char* const chunkAt = store.chunkStart[store.chunkIndex] + store.chunkFill;
      const bool direct = ImageStore::kChunkSize - store.chunkFill >= end * sizeof(Unit);
      const std::size_t count = chooseLine(tables, rows, end, y >= kHistoryRows ? kAllPositions : positionsInImage(y),
                                           direct ? chunkAt : tables.stored.data());
      std::fill(tables.flags.begin() + static_cast<std::ptrdiff_t>(end),
                tables.flags.begin() + static_cast<std::ptrdiff_t>(units), 0);
      packFlags(tables.flags.data(), q, tables.packed.data());
      std::memcpy(store.flagB.data() + y * q, tables.packed.data(), q);
      if (direct) {
        store.chunkFill += count * sizeof(Unit);
        header.pixelDataSize += static_cast<std::uint32_t>(count * sizeof(Unit));
        if (store.chunkFill >= ImageStore::kChunkSize) addPixelChunk(store);
      } else {
        storeUnits(store, header, tables.stored.data(), count);
      }
      if (got < geometry.ownWidth) throw Failure(Message::kImageDataEndedEarly);
      historyRow = historyRow + 1 == kHistoryRows ? 0 : historyRow + 1;
    }
  } catch (...) {
    progress.flush();  // the lines begun come before the failure's message
    throw;
  }
  progress.flush();
}

}  // namespace veldrin
