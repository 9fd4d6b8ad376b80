#pragma once
// Eight units of two pixels side by side in one 16-byte vector (GCC's and Clang's vector
// extensions), for the portable line kernel's wide compares, and the few operations on such
// a vector that portable code cannot express in one instruction. On x86-64 a vector is one
// SSE2 register; wider vectors would be taken apart lane by lane without AVX.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "encoder/geometry.h"

namespace veldrin {

/// Eight units.
using UnitLanes = Unit __attribute__((vector_size(16)));
/// Units in a UnitLanes.
inline constexpr std::size_t kLanes = sizeof(UnitLanes) / sizeof(Unit);

/// Bit i set for each lane i that is all ones; every lane must be 0 or all ones.
inline unsigned laneMask(const UnitLanes& lanes) {
#if defined(__x86_64__)
  __m128i bits;
  std::memcpy(&bits, &lanes, sizeof bits);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(bits, _mm_setzero_si128())));
#else
  Unit each[kLanes];
  std::memcpy(each, &lanes, sizeof each);
  unsigned bits = 0;
  for (std::size_t i = 0; i < kLanes; ++i) bits |= (each[i] & 1u) << i;
  return bits;
#endif
}

/// Every lane mask bit.
inline constexpr unsigned kAllLanes = (1u << kLanes) - 1;

/// The packed flag B bytes of eight units' flags (0 to 15 each): the left unit of each pair
/// in the high nibble. Stores 4 bytes at `into`.
inline void packFlagLanes(const UnitLanes& flags, unsigned char* into) {
#if defined(__x86_64__)
  __m128i lanes;
  std::memcpy(&lanes, &flags, sizeof lanes);
  // Per 32-bit lane: the left flag in the low half, the right one in the high half.
  const __m128i pairs = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0xF)), 4),
                                     _mm_srli_epi32(lanes, 16));
  const __m128i words = _mm_packs_epi32(pairs, pairs);
  const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(into, &bytes, 4);
#else
  Unit each[kLanes];
  std::memcpy(each, &flags, sizeof each);
  for (std::size_t i = 0; i < kLanes / 2; ++i) {
    into[i] = static_cast<unsigned char>(each[2 * i] << 4 | each[2 * i + 1]);
  }
#endif
}

}  // namespace veldrin
