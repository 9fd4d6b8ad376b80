#include "encoder/copy_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "encoder/unit_lanes.h"

// The portable kernel. The whole line is read before its units are chosen, so every copy
// position of every unit can be tested at once: per unit, a mask of the positions that hold
// the same two bytes (bit s for the s-th position of the search order). The choice is then
// the preferred candidate when its bit is set, else the lowest set bit, else none. Units
// are compared as 16-bit values, sixteen at a time, with GCC's vector extensions.

namespace veldrin {
namespace {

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

// Lane vectors go in and out of helpers by reference only.
inline void loadLanes(UnitLanes& lanes, const Unit* at) { std::memcpy(&lanes, at, sizeof lanes); }

inline void storeLanes(Unit* at, const UnitLanes& lanes) { std::memcpy(at, &lanes, sizeof lanes); }

inline bool allLanes(const UnitLanes& lanes) { return laneMask(lanes) == kAllLanes; }

// Shifts the mask up by one and sets bit 0 where the unit at position k is the same: taken
// from the last position of the search order to the first, each position ends on its
// slot's bit, with no constant to keep at hand.
template <std::size_t Slot>
inline void addMatch(UnitLanes& mask, const LineWork& work, std::size_t u, const UnitLanes& unit) {
  constexpr std::size_t kFlag = kSearchOrder[Slot];
  UnitLanes other;
  loadLanes(other, work.rows[reachUp(kFlag)] + reachLeft(kFlag) + static_cast<std::ptrdiff_t>(u));
  mask = mask + mask - (UnitLanes)(unit == other);
}

// The match mask of the positions in search order into `mask`: bit s for the s-th.
template <std::size_t... S>
inline void matchMask(UnitLanes& mask, const LineWork& work, std::size_t u, const UnitLanes& unit,
                      std::index_sequence<S...>) {
  mask = UnitLanes{};
  (addMatch<kSearchOrder.size() - 1 - S>(mask, work, u, unit), ...);
}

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

}  // namespace

unsigned positionsInImage(std::size_t y) {
  if (y >= kHistoryRows) return kAllPositions;
  unsigned bits = 0;
  for (std::size_t k = 1; k < kCopyPositions.size(); ++k) {
    if (y >= reachUp(k)) bits |= 1u << kSlotOfFlag[k];
  }
  return bits;
}

std::size_t chooseLinePortable(const LineWork& work) {
  const Unit* line = work.rows[0];
  const std::size_t end = work.end;
  const UnitLanes valid = UnitLanes{} | static_cast<Unit>(work.inImage);
  UnitLanes inLine;
  loadLanes(inLine, kPositionsInLine.data());
  std::size_t count = 0;
  for (std::size_t u = 0; u < end; u += kLanes) {
    UnitLanes unit;
    loadLanes(unit, line + u);
    UnitLanes preferred;
    loadLanes(preferred, work.previousChoice + u);
    UnitLanes flag = {};
    // Where a whole group keeps one preferred candidate (flat areas), one compare settles
    // it. The preferred candidate needs no bounds test of its own: it passed them at this
    // column on an earlier line, and they hold on every later one.
    const Unit first = work.previousChoice[u];
    bool settled = false;
    if (first != 0 && allLanes((UnitLanes)(preferred == first))) {
      const unsigned only = kSearchOrder[static_cast<unsigned>(std::countr_zero(first))];
      UnitLanes other;
      loadLanes(other, work.rows[reachUp(only)] + reachLeft(only) + static_cast<std::ptrdiff_t>(u));
      if (allLanes((UnitLanes)(unit == other))) {
        flag = UnitLanes{} | static_cast<Unit>(only);
        settled = true;
      }
    }
    if (!settled) {
      UnitLanes mask;
      matchMask(mask, work, u, unit, std::make_index_sequence<kSearchOrder.size()>{});
      mask &= valid;
      if (u == 0) mask &= inLine;  // unit 0 starts the line: nothing left of it
      const UnitLanes keep = (UnitLanes)((mask & preferred) != 0);
      const UnitLanes lowest = mask & -mask;
      const UnitLanes choice = (keep & preferred) | (~keep & lowest);
      storeLanes(work.previousChoice + u, choice);
      for (unsigned bit = 0; bit < 4; ++bit) {
        const UnitLanes hasBit = (UnitLanes)((choice & kSlotsWithFlagBit[bit]) != 0);  // 0 or -1
        flag |= (UnitLanes{} - hasBit) << bit;
      }
      count = collectStored(work.storeInto, count, line, u, end, (UnitLanes)(choice == 0));
    }
    if (u + kLanes > end) {
      Unit each[kLanes];
      std::memcpy(each, &flag, sizeof each);
      std::fill(each + (end - u), each + kLanes, Unit{0});
      std::memcpy(&flag, each, sizeof each);
    }
    packFlagLanes(flag, work.packed + u / 2);
  }
  return count;
}

LineKernelFunction lineKernelFunction(LineKernel kernel) {
  switch (kernel) {
    case LineKernel::kAvx2:
      return chooseLineAvx2;
    case LineKernel::kPortable:
      break;
  }
  return chooseLinePortable;
}

}  // namespace veldrin
