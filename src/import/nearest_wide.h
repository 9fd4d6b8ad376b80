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
/// Floats of a group of the wide search in CIELAB: the lightness of each of its entries, then
/// their a, then their b.
inline constexpr std::size_t kLabGroupFloats = 3 * kWideGroupEntries;

/// The index of the entry nearest to the colour in CIELAB (the squared distance in single
/// precision, the lowest index on a tie) among `count` groups sorted by lightness, `indices`
/// holding each entry's index and `lightness` each group's least and greatest: as
/// nearestOfSortedGroupsAvx2, with the lightness in place of the sum.
std::uint32_t nearestInLabAvx2(const float* groups, const std::int32_t* indices,
                               const float* lightness, std::size_t count, std::size_t start,
                               float l, float a, float b);
/// Whether this build holds the wide search (x86-64 only).
bool avx2NearestBuilt();

}  // namespace veldrin::import
