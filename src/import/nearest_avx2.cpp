// The search of every palette entry at once for processors with AVX2, in the one file of
// veldrin-import built for it: eight entries per 256-bit vector, each distance put above
// its entry's index in one 32-bit key, so that the least key is the nearest entry and, on
// a tie, the lowest index. Like the encoder's AVX2 file, this one calls no inline function
// of another header.

#include <cstddef>
#include <cstdint>

#include "import/nearest_wide.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace veldrin::import {
namespace {

inline __m256i lanes(const std::int32_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The keys of the eight entries of one group for the colour (red, green as 16-bit pairs;
// blue beside a zero).
inline __m256i keysOf(const std::int32_t* group, __m256i redGreen, __m256i blue) {
  const __m256i d1 = _mm256_sub_epi16(lanes(group), redGreen);
  const __m256i d2 = _mm256_sub_epi16(lanes(group + kWideGroupEntries), blue);
  const __m256i distance = _mm256_add_epi32(_mm256_madd_epi16(d1, d1), _mm256_madd_epi16(d2, d2));
  return _mm256_or_si256(_mm256_slli_epi32(distance, 8), lanes(group + 2 * kWideGroupEntries));
}

inline int atLeastZero(int value) { return value > 0 ? value : 0; }

inline int leastOf(__m256i keys) {
  __m128i half = _mm_min_epi32(_mm256_castsi256_si128(keys), _mm256_extracti128_si256(keys, 1));
  half = _mm_min_epi32(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_min_epi32(half, _mm_shuffle_epi32(half, 0xB1));
  return _mm_cvtsi128_si32(half);
}

// Keeps in each lane the least distance met and its index, the lowest on a tie.
inline void searchLabGroup(const float* group, const std::int32_t* indices, __m256 l, __m256 a,
                           __m256 b, __m256& least, __m256i& index) {
  const __m256 dl = _mm256_sub_ps(l, _mm256_loadu_ps(group));
  const __m256 da = _mm256_sub_ps(a, _mm256_loadu_ps(group + kWideGroupEntries));
  const __m256 db = _mm256_sub_ps(b, _mm256_loadu_ps(group + 2 * kWideGroupEntries));
  // Summed in the order the plain search sums them, so that the sums are the same.
  const __m256 distance = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dl, dl), _mm256_mul_ps(da, da)),
                                        _mm256_mul_ps(db, db));
  const __m256i entry = lanes(indices);
  const __m256 lower = _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, entry));
  const __m256 take =
      _mm256_or_ps(_mm256_cmp_ps(distance, least, _CMP_LT_OQ),
                   _mm256_and_ps(_mm256_cmp_ps(distance, least, _CMP_EQ_OQ), lower));
  least = _mm256_blendv_ps(least, distance, take);
  index = _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(index), _mm256_castsi256_ps(entry), take));
}

inline float leastFloatOf(__m256 values) {
  __m128 half = _mm_min_ps(_mm256_castps256_ps128(values), _mm256_extractf128_ps(values, 1));
  half = _mm_min_ps(half, _mm_shuffle_ps(half, half, 0x4E));
  half = _mm_min_ps(half, _mm_shuffle_ps(half, half, 0xB1));
  return _mm_cvtss_f32(half);
}

inline float atLeastZero(float value) { return value > 0 ? value : 0; }

}  // namespace

std::uint8_t nearestOfGroupsAvx2(const std::int32_t* groups, std::size_t count, int red, int green,
                                 int blue) {
  const __m256i redGreen = _mm256_set1_epi32(green << 16 | red);
  const __m256i blueAlone = _mm256_set1_epi32(blue);
  // Two minimums side by side, so that no step waits for the one before.
  __m256i first = _mm256_set1_epi32(0x7FFFFFFF);
  __m256i second = first;
  std::size_t g = 0;
  for (; g + 1 < count; g += 2) {
    first = _mm256_min_epi32(first, keysOf(groups + g * kWideGroupInts, redGreen, blueAlone));
    second =
        _mm256_min_epi32(second, keysOf(groups + (g + 1) * kWideGroupInts, redGreen, blueAlone));
  }
  if (g < count) {
    first = _mm256_min_epi32(first, keysOf(groups + g * kWideGroupInts, redGreen, blueAlone));
  }
  return static_cast<std::uint8_t>(leastOf(_mm256_min_epi32(first, second)) & 0xFF);
}

std::uint8_t nearestOfSortedGroupsAvx2(const std::int32_t* groups, const std::int32_t* sums,
                                       std::size_t count, std::size_t start, int red, int green,
                                       int blue) {
  const __m256i redGreen = _mm256_set1_epi32(green << 16 | red);
  const __m256i blueAlone = _mm256_set1_epi32(blue);
  const int sum = red + green + blue;
  // The start and a group on each side are searched at once, which is most often enough.
  std::size_t below = start > 0 ? start - 1 : 0;  // the groups [below, above) are searched
  std::size_t above = start + 2 < count ? start + 2 : count;
  __m256i least = keysOf(groups + below * kWideGroupInts, redGreen, blueAlone);
  __m256i other = keysOf(groups + (above - 1) * kWideGroupInts, redGreen, blueAlone);
  if (above - below == 3) {
    least =
        _mm256_min_epi32(least, keysOf(groups + (below + 1) * kWideGroupInts, redGreen, blueAlone));
  }
  least = _mm256_min_epi32(least, other);
  for (;;) {
    // A group whose sums lie d away holds no entry nearer than d * d / 3; on an equal
    // distance it may hold a lower index, so it is searched.
    const int reach = 3 * (leastOf(least) >> 8);
    const int downward = below > 0 ? atLeastZero(sum - sums[2 * (below - 1) + 1]) : -1;
    const int upward = above < count ? atLeastZero(sums[2 * above] - sum) : -1;
    const bool down = downward >= 0 && downward * downward <= reach;
    const bool up = upward >= 0 && upward * upward <= reach;
    if (!down && !up) break;
    if (down) {
      --below;
      least = _mm256_min_epi32(least, keysOf(groups + below * kWideGroupInts, redGreen, blueAlone));
    }
    if (up) {
      least = _mm256_min_epi32(least, keysOf(groups + above * kWideGroupInts, redGreen, blueAlone));
      ++above;
    }
  }
  return static_cast<std::uint8_t>(leastOf(least) & 0xFF);
}

std::uint32_t nearestInLabAvx2(const float* groups, const std::int32_t* indices,
                               const float* lightness, std::size_t count, std::size_t start,
                               float l, float a, float b) {
  const __m256 lightnessOfColour = _mm256_set1_ps(l);
  const __m256 aOfColour = _mm256_set1_ps(a);
  const __m256 bOfColour = _mm256_set1_ps(b);
  __m256 least = _mm256_set1_ps(__builtin_inff());
  __m256i index = _mm256_set1_epi32(0x7FFFFFFF);
  const auto search = [&](std::size_t g) {
    searchLabGroup(groups + g * kLabGroupFloats, indices + g * kWideGroupEntries, lightnessOfColour,
                   aOfColour, bOfColour, least, index);
  };
  std::size_t below = start > 0 ? start - 1 : 0;  // the groups [below, above) are searched
  std::size_t above = start + 2 < count ? start + 2 : count;
  for (std::size_t g = below; g < above; ++g) search(g);
  for (;;) {
    // The squared distance is at least the squared lightness difference; a group as near
    // may hold a lower index, so it is searched.
    const float reach = leastFloatOf(least);
    const float downward = below > 0 ? atLeastZero(l - lightness[2 * (below - 1) + 1]) : -1;
    const float upward = above < count ? atLeastZero(lightness[2 * above] - l) : -1;
    const bool down = downward >= 0 && downward * downward <= reach;
    const bool up = upward >= 0 && upward * upward <= reach;
    if (!down && !up) break;
    if (down) search(--below);
    if (up) search(above++);
  }
  const __m256 nearest = _mm256_cmp_ps(least, _mm256_set1_ps(leastFloatOf(least)), _CMP_EQ_OQ);
  const __m256i chosen = _mm256_castps_si256(_mm256_blendv_ps(
      _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), _mm256_castsi256_ps(index), nearest));
  return static_cast<std::uint32_t>(leastOf(chosen));
}

bool avx2NearestBuilt() { return true; }

}  // namespace veldrin::import

#else

namespace veldrin::import {

std::uint8_t nearestOfGroupsAvx2(const std::int32_t*, std::size_t, int, int, int) {
  return 0;  // never chosen in this build
}

std::uint8_t nearestOfSortedGroupsAvx2(const std::int32_t*, const std::int32_t*, std::size_t,
                                       std::size_t, int, int, int) {
  return 0;
}

std::uint32_t nearestInLabAvx2(const float*, const std::int32_t*, const float*, std::size_t,
                               std::size_t, float, float, float) {
  return 0;
}

bool avx2NearestBuilt() { return false; }

}  // namespace veldrin::import

#endif
