#pragma once
// The copy-position search of the flag B pass, a line at a time, in the form each processor
// variant provides: the flags of a whole line chosen at once, packed two to a byte, and the
// stored units gathered. Every variant gives the same bytes; the tests compare each one the
// processor can run with the plain encoder. The portable kernel is in copy_search.cpp, the
// AVX2 one in kernels_avx2.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder/geometry.h"
#include "encoder/search_order.h"
#include "mag/copy_positions.h"

namespace veldrin {

/// The most units a kernel takes at a time; the tables have room for so many beyond a line.
inline constexpr std::size_t kGroupUnits = 16;
/// Units of a history row left of column 0 that a position reaches (down to -8 columns).
/// They stay 0; the bounds rules mask them out.
inline constexpr std::size_t kLeftUnits = 8;
/// Bytes a kernel may write beyond the stored units it returns, within a line's room.
inline constexpr std::size_t kStoreSlack = 32;

/// Bit s of a match mask stands for the s-th position of the search order.
inline constexpr std::array<unsigned, 16> kSlotOfFlag = [] {
  std::array<unsigned, 16> slot{};
  for (unsigned s = 0; s < kSearchOrder.size(); ++s) slot[kSearchOrder[s]] = s;
  return slot;
}();
/// Every position's bit.
inline constexpr unsigned kAllPositions = (1u << kSearchOrder.size()) - 1;

/// Lines above the current one that copy position `flag` reaches.
constexpr std::size_t reachUp(std::size_t flag) {
  return static_cast<std::size_t>(-kCopyPositions[flag].dy);
}
/// Units left of the current one (negative) that copy position `flag` reaches.
constexpr std::ptrdiff_t reachLeft(std::size_t flag) { return kCopyPositions[flag].dx / 2; }

/// The positions that begin within the line, for each unit of the first group: only the
/// first four units lose any.
inline constexpr std::array<Unit, kGroupUnits> kPositionsInLine = [] {
  std::array<Unit, kGroupUnits> bits{};
  for (std::size_t u = 0; u < kGroupUnits; ++u) {
    for (std::size_t k = 1; k < kCopyPositions.size(); ++k) {
      if (static_cast<std::ptrdiff_t>(u) + reachLeft(k) >= 0) {
        bits[u] = static_cast<Unit>(bits[u] | 1u << kSlotOfFlag[k]);
      }
    }
  }
  return bits;
}();

/// One line's work for a kernel.
struct LineWork {
  /// rows[0] is the current line, rows[k] the line k above; each row has kLeftUnits zero
  /// units before it and room for kGroupUnits beyond the widest line.
  const Unit* rows[kHistoryRows] = {};
  std::size_t end = 0;   ///< units to choose: [0, end)
  unsigned inImage = 0;  ///< the positions whose lines lie within the image
  /// In: the choice at each unit on the line above (the bit of its search slot, 0 for a
  /// stored unit). Out: this line's. Room for kGroupUnits beyond the widest line.
  Unit* previousChoice = nullptr;
  /// Out: the packed flags of the units [0, end), and flag 0 from `end` to the end of the
  /// kernel's last group; room for kGroupUnits / 2 bytes beyond the widest line.
  unsigned char* packed = nullptr;
  /// Out: the stored units' bytes; room for `end` units and kStoreSlack bytes more.
  unsigned char* storeInto = nullptr;
};

/// The positions whose lines lie within the image on line y, as LineWork::inImage.
unsigned positionsInImage(std::size_t y);

/// Chooses the flags of one line; returns the number of stored units.
using LineKernelFunction = std::size_t (*)(const LineWork& work);

/// Portable code (plain SSE2 on x86-64).
std::size_t chooseLinePortable(const LineWork& work);
/// AVX2 with byte shuffles; only where avx2LineKernelBuilt() and the processor has AVX2.
std::size_t chooseLineAvx2(const LineWork& work);
/// Whether this build holds the AVX2 kernel (x86-64 only).
bool avx2LineKernelBuilt();

/// The function of a kernel.
LineKernelFunction lineKernelFunction(LineKernel kernel);

}  // namespace veldrin
