#pragma once
// Eight 16-bit lanes side by side in one 16-byte vector (GCC's and Clang's vector
// extensions), and the two operations on such a vector that portable code cannot express in
// one instruction: on x86-64 they are SSE2's, elsewhere lane by lane.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace veldrin {

/// Eight 16-bit lanes.
using WordLanes = std::uint16_t __attribute__((vector_size(16)));
/// Lanes in a WordLanes.
inline constexpr std::size_t kWordLanes = sizeof(WordLanes) / sizeof(std::uint16_t);

/// Bit i set for each lane i that is all ones; every lane must be 0 or all ones.
inline unsigned wordLaneMask(const WordLanes& lanes) {
#if defined(__x86_64__)
  __m128i bits;
  std::memcpy(&bits, &lanes, sizeof bits);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(bits, _mm_setzero_si128())));
#else
  std::uint16_t each[kWordLanes];
  std::memcpy(each, &lanes, sizeof each);
  unsigned bits = 0;
  for (std::size_t i = 0; i < kWordLanes; ++i) bits |= (each[i] & 1u) << i;
  return bits;
#endif
}

/// The nibbles of eight lanes (0 to 15 each) two a byte, the even lane's in the high nibble.
/// Stores 4 bytes at `into`.
inline void packNibblePairs(const WordLanes& nibbles, unsigned char* into) {
#if defined(__x86_64__)
  __m128i lanes;
  std::memcpy(&lanes, &nibbles, sizeof lanes);
  // Per 32-bit lane: the even lane's nibble in the low half, the odd one's in the high half.
  const __m128i pairs = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0xF)), 4),
                                     _mm_srli_epi32(lanes, 16));
  const __m128i words = _mm_packs_epi32(pairs, pairs);
  const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(into, &bytes, 4);
#else
  std::uint16_t each[kWordLanes];
  std::memcpy(each, &nibbles, sizeof each);
  for (std::size_t i = 0; i < kWordLanes / 2; ++i) {
    into[i] = static_cast<unsigned char>(each[2 * i] << 4 | each[2 * i + 1]);
  }
#endif
}

}  // namespace veldrin
