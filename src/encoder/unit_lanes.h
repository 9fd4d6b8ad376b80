#pragma once
// Sixteen units of two pixels side by side in one vector (GCC's and Clang's vector
// extensions), for the encoder's wide compares, and the few operations on such a vector that
// portable code cannot express in one instruction. On x86-64 the hot loops are compiled
// twice, for the baseline (SSE2) and for AVX2, and the wider copy is chosen when the program
// starts; the bytes they produce are the same either way.

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_ADDRESS__)
/// Compiles a function for the x86-64 baseline and for AVX2, chosen at run time.
#else
#endif

// Lane vectors are passed by value only between inlined helpers of one source file, never
// across an interface, so the note that AVX would pass them otherwise does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace veldrin {

/// Two bytes of a unit as they lie in memory.
using Unit = std::uint16_t;
/// Sixteen units.
using UnitLanes = Unit __attribute__((vector_size(32)));
/// Units in a UnitLanes.
inline constexpr std::size_t kLanes = sizeof(UnitLanes) / sizeof(Unit);

/// Bit i set for each lane i that is all ones; every lane must be 0 or all ones.
inline unsigned laneMask(const UnitLanes& lanes) {
#if defined(__x86_64__)
  __m128i low;
  __m128i high;
  std::memcpy(&low, &lanes, sizeof low);
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(&lanes) + sizeof low, sizeof high);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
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

/// The packed flag B bytes of sixteen units' flags (0 to 15 each): the left unit of each
/// pair in the high nibble. Stores 8 bytes at `into`.
inline void packFlagLanes(const UnitLanes& flags, unsigned char* into) {
#if defined(__x86_64__)
  __m128i low;
  __m128i high;
  std::memcpy(&low, &flags, sizeof low);
  std::memcpy(&high, reinterpret_cast<const unsigned char*>(&flags) + sizeof low, sizeof high);
  // Per 32-bit lane: the left flag in the low half, the right one in the high half.
  const __m128i mask = _mm_set1_epi32(0xF);
  low = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(low, mask), 4), _mm_srli_epi32(low, 16));
  high = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(high, mask), 4), _mm_srli_epi32(high, 16));
  const __m128i words = _mm_packs_epi32(low, high);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(into), _mm_packus_epi16(words, words));
#else
  Unit each[kLanes];
  std::memcpy(each, &flags, sizeof each);
  for (std::size_t i = 0; i < kLanes / 2; ++i) {
    into[i] = static_cast<unsigned char>(each[2 * i] << 4 | each[2 * i + 1]);
  }
#endif
}

}  // namespace veldrin
