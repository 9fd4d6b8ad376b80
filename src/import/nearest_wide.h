#pragma once
// The search of every palette entry at once (nearest_avx2.cpp), as NearestColour runs it
// where the processor has AVX2.

#include <cstddef>
#include <cstdint>

namespace veldrin::import {

/// Palette entries a group of the wide search holds, and the 32-bit values of a group: the
/// red and green of each entry as 16-bit pairs, then its blue, then its index.
inline constexpr std::size_t kWideGroupEntries = 8;
inline constexpr std::size_t kWideGroupInts = 3 * kWideGroupEntries;

/// The index of the entry nearest to the colour among `count` groups, the lowest on a tie;
/// only where avx2NearestBuilt() and the processor has AVX2.
std::uint8_t nearestOfGroupsAvx2(const std::int32_t* groups, std::size_t count, int red, int green,
                                 int blue);
/// The same among groups whose entries are sorted by the sum of their channels, `sums`
/// holding each group's least and greatest sum: the search starts at group `start` and goes
/// out from it on both sides only as far as a group can still hold a nearer entry, as the
/// squared difference of two sums is at most three times the squared distance.
std::uint8_t nearestOfSortedGroupsAvx2(const std::int32_t* groups, const std::int32_t* sums,
                                       std::size_t count, std::size_t start, int red, int green,
                                       int blue);
/// Whether this build holds the wide search (x86-64 only).
bool avx2NearestBuilt();

}  // namespace veldrin::import
