#pragma once
// Eight units of two pixels side by side in one 16-byte vector, for the portable line
// kernel's wide compares (platform/lanes.h holds the type and its processor-specific
// operations). On x86-64 a vector is one SSE2 register; wider vectors would be taken apart
// lane by lane without AVX.

#include <cstddef>
#include <type_traits>

#include "encoder/geometry.h"
#include "platform/lanes.h"

namespace veldrin {

static_assert(std::is_same_v<Unit, std::uint16_t>, "a unit is one 16-bit lane");

/// Eight units.
using UnitLanes = WordLanes;
/// Units in a UnitLanes.
inline constexpr std::size_t kLanes = kWordLanes;

/// Bit i set for each lane i that is all ones; every lane must be 0 or all ones.
inline unsigned laneMask(const UnitLanes& lanes) { return wordLaneMask(lanes); }

/// Every lane mask bit.
inline constexpr unsigned kAllLanes = (1u << kLanes) - 1;

/// The packed flag B bytes of eight units' flags (0 to 15 each): the left unit of each pair
/// in the high nibble. Stores 4 bytes at `into`.
inline void packFlagLanes(const UnitLanes& flags, unsigned char* into) {
  packNibblePairs(flags, into);
}

}  // namespace veldrin
