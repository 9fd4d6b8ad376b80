// The kernels for processors with AVX2, in the one file built for it. The copy-position
// search: sixteen units per 256-bit vector, the flag of each choice looked up with a byte
// shuffle, and the stored units moved together with a byte shuffle per eight units, so that
// no step goes unit by unit. The flag A packing: 32 raw flag bytes at a time.
//
// The build compiles this one file for AVX2 (and POPCNT, BMI); the program runs it only
// where the processor has them. It calls no inline function of another header: such a
// function, compiled here for AVX2, could be the copy the linker keeps for the rest of the
// program.

#include <cstdint>
#include <cstring>

#include "encoder/copy_search.h"
#include "encoder/flag_a_kernel.h"

#if defined(__AVX2__) && defined(__POPCNT__) && defined(__BMI__)
#include <immintrin.h>

namespace veldrin {
namespace {

constexpr std::size_t kSlots = kSearchOrder.size();

// What the kernel needs of the shared tables, as plain arrays computed by the compiler.
struct SlotTables {
  unsigned char flag[kSlots];  // the flag of each search slot
  unsigned char up[kSlots];    // the lines above it reaches
  signed char left[kSlots];    // the units left of it, negative
  Unit inLine[kGroupUnits];    // kPositionsInLine
};

constexpr SlotTables kSlotTables = [] {
  SlotTables tables{};
  for (std::size_t s = 0; s < kSlots; ++s) {
    tables.flag[s] = kSearchOrder[s];
    tables.up[s] = static_cast<unsigned char>(reachUp(kSearchOrder[s]));
    tables.left[s] = static_cast<signed char>(reachLeft(kSearchOrder[s]));
  }
  for (std::size_t u = 0; u < kGroupUnits; ++u) tables.inLine[u] = kPositionsInLine[u];
  return tables;
}();

// A one-hot choice (bit s, s < 15) times kHashFactor has a distinct nibble on top for each s,
// and none of them is 0, which a stored unit (choice 0) gives: 0x0F65 is a de Bruijn
// sequence of order 4, and the factor holds it shifted by one.
constexpr std::uint16_t kHashFactor = 0x0F65 << 1;
constexpr unsigned hashOf(unsigned choice) {
  return static_cast<std::uint16_t>(choice * kHashFactor) >> 12;
}

struct FlagTables {
  unsigned char low[16];   // the flag of each hash
  unsigned char high[16];  // the same, shifted into the high nibble
};

constexpr FlagTables kFlagOfHash = [] {
  FlagTables tables{};
  for (unsigned s = 0; s < kSlots; ++s) {
    tables.low[hashOf(1u << s)] = kSearchOrder[s];
    tables.high[hashOf(1u << s)] = static_cast<unsigned char>(kSearchOrder[s] << 4);
  }
  return tables;
}();

constexpr bool hashesAreDistinct() {
  bool seen[16] = {};
  seen[hashOf(0)] = true;
  for (unsigned s = 0; s < kSlots; ++s) {
    if (seen[hashOf(1u << s)]) return false;
    seen[hashOf(1u << s)] = true;
  }
  return true;
}
static_assert(hashesAreDistinct(), "each choice needs its own table entry");

// For each 8-bit mask over eight elements of kBytes bytes each, the byte shuffle that moves
// the elements whose bit is set to the front in order; the rest of the bytes become 0.
template <unsigned kBytes>
struct alignas(16) Compaction {
  unsigned char shuffle[256][8 * kBytes];
};

template <unsigned kBytes>
constexpr Compaction<kBytes> compactionTable() {
  Compaction<kBytes> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned at = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((mask >> i & 1u) == 0) continue;
      for (unsigned b = 0; b < kBytes; ++b)
        table.shuffle[mask][at++] = static_cast<unsigned char>(kBytes * i + b);
    }
    while (at < 8 * kBytes) table.shuffle[mask][at++] = 0x80;  // a zero byte
  }
  return table;
}

constexpr Compaction<2> kCompaction = compactionTable<2>();      // stored units
constexpr Compaction<1> kByteCompaction = compactionTable<1>();  // non-zero flag bytes

inline __m256i load(const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); }

// Bit i set where unit i of a compare result is all ones.
inline unsigned unitMask(__m256i lanes) {
  const __m128i packed =
      _mm_packs_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
  return static_cast<unsigned>(_mm_movemask_epi8(packed));
}

inline bool allUnits(__m256i lanes) { return _mm256_movemask_epi8(lanes) == -1; }

// Appends the eight units of `units` whose bit is set in `mask` at unit `count` of `into`;
// writes 16 bytes whatever the mask.
inline std::size_t compact(unsigned char* into, std::size_t count, __m128i units, unsigned mask) {
  const __m128i shuffle =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompaction.shuffle[mask]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(into + count * sizeof(Unit)),
                   _mm_shuffle_epi8(units, shuffle));
  return count + static_cast<std::size_t>(_mm_popcnt_u32(mask));
}

// Bit s of the result where the s-th position of the search order holds the same two bytes
// as the unit. Each chain doubles its mask and subtracts the compare (-1 where equal), so
// no constant is needed; two chains side by side keep the dependent steps few.
inline __m256i matchMask(__m256i unit, const Unit* const* source, std::size_t u) {
  __m256i low = _mm256_setzero_si256();   // slots 7 down to 0
  __m256i high = _mm256_setzero_si256();  // slots 14 down to 8
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t s = 7 - i;
    low =
        _mm256_sub_epi16(_mm256_add_epi16(low, low), _mm256_cmpeq_epi16(unit, load(source[s] + u)));
    if (s + 8 < kSlots) {
      high = _mm256_sub_epi16(_mm256_add_epi16(high, high),
                              _mm256_cmpeq_epi16(unit, load(source[s + 8] + u)));
    }
  }
  return _mm256_or_si256(low, _mm256_slli_epi16(high, 8));
}

// Appends the non-zero bytes among the eight from byte `first` (0 or 8) of `bytes`, whose
// bits are `mask`, at `packed + count`; writes 8 bytes whatever the mask.
inline std::size_t compactBytes(unsigned char* packed, std::size_t count, __m128i bytes,
                                unsigned first, unsigned mask) {
  const __m128i shuffle =
      _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kByteCompaction.shuffle[mask])),
                   _mm_set1_epi8(static_cast<char>(first)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + count), _mm_shuffle_epi8(bytes, shuffle));
  return count + static_cast<std::size_t>(_mm_popcnt_u32(mask));
}

}  // namespace

std::size_t chooseLineAvx2(const LineWork& work) {
  const Unit* source[kSlots];  // per search slot: the row and column offset it copies from
  for (std::size_t s = 0; s < kSlots; ++s)
    source[s] = work.rows[kSlotTables.up[s]] + kSlotTables.left[s];
  const Unit* const line = work.rows[0];
  Unit* const previousChoice = work.previousChoice;
  unsigned char* const packed = work.packed;
  unsigned char* const storeInto = work.storeInto;
  const std::size_t end = work.end;
  const __m256i valid = _mm256_set1_epi16(static_cast<short>(work.inImage));
  const __m256i inLine = load(kSlotTables.inLine);
  const __m256i flagLow = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFlagOfHash.low)));
  const __m256i flagHigh = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFlagOfHash.high)));
  std::size_t count = 0;

  for (std::size_t u = 0; u < end; u += kGroupUnits) {
    const std::size_t lanes = end - u < kGroupUnits ? end - u : kGroupUnits;
    const __m256i unit = load(line + u);
    const __m256i preferred = load(previousChoice + u);

    // A whole group that keeps one preferred candidate of the line above (flat areas) is
    // settled by one compare. The preferred candidate needs no bounds test: it passed them
    // at this column on an earlier line, and they hold on every later one.
    const Unit first = previousChoice[u];
    if (lanes == kGroupUnits && first != 0 &&
        allUnits(_mm256_cmpeq_epi16(preferred, _mm256_set1_epi16(static_cast<short>(first))))) {
      const unsigned slot = static_cast<unsigned>(__builtin_ctz(first));
      if (allUnits(_mm256_cmpeq_epi16(unit, load(source[slot] + u)))) {
        const unsigned char flag = kSlotTables.flag[slot];
        std::memset(packed + u / 2, flag << 4 | flag, kGroupUnits / 2);
        continue;
      }
    }

    __m256i mask = _mm256_and_si256(matchMask(unit, source, u), valid);
    if (u == 0) mask = _mm256_and_si256(mask, inLine);  // unit 0 starts the line
    const __m256i zero = _mm256_setzero_si256();
    const __m256i notKept = _mm256_cmpeq_epi16(_mm256_and_si256(mask, preferred), zero);
    const __m256i lowest = _mm256_and_si256(mask, _mm256_sub_epi16(zero, mask));
    __m256i choice = _mm256_blendv_epi8(preferred, lowest, notKept);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(previousChoice + u), choice);

    unsigned stored = unitMask(_mm256_cmpeq_epi16(choice, zero));
    if (lanes < kGroupUnits) {  // the units past the line's end get flag 0 and are not stored
      const __m256i index = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      choice = _mm256_and_si256(
          choice, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<short>(lanes)), index));
      stored &= (1u << lanes) - 1;
    }

    // The flags, packed: per 32-bit lane the left unit's flag in the high nibble of byte 0,
    // the right unit's in the low one; then byte 0 of each lane, in order.
    const __m256i hash = _mm256_srli_epi16(
        _mm256_mullo_epi16(choice, _mm256_set1_epi16(static_cast<short>(kHashFactor))), 12);
    const __m256i pairs =
        _mm256_or_si256(_mm256_shuffle_epi8(flagHigh, hash),
                        _mm256_srli_epi32(_mm256_shuffle_epi8(flagLow, hash), 16));
    const __m256i firstBytes = _mm256_shuffle_epi8(
        pairs, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + u / 2),
                     _mm_unpacklo_epi32(_mm256_castsi256_si128(firstBytes),
                                        _mm256_extracti128_si256(firstBytes, 1)));

    count = compact(storeInto, count, _mm256_castsi256_si128(unit), stored & 0xFF);
    count = compact(storeInto, count, _mm256_extracti128_si256(unit, 1), stored >> 8);
  }
  return count;
}

std::size_t packFlagBlocksAvx2(const unsigned char* raw, unsigned char* above, std::size_t blocks,
                               unsigned char* bits, unsigned char* packed) {
  // Each run of eight bytes backwards, so that a byte mask has the first byte on top.
  const __m256i backwards =
      _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                       7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t count = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t at = b * kFlagBlock;
    const __m256i rawBytes = load(raw + at);
    const __m256i value = _mm256_xor_si256(rawBytes, load(above + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(above + at), rawBytes);
    const auto nonZero =
        ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(value, zero)));
    const auto flagBits = ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(value, backwards), zero)));
    std::memcpy(bits + at / 8, &flagBits, sizeof flagBits);  // the first 8 bytes' bits first
    const __m128i low = _mm256_castsi256_si128(value);
    const __m128i high = _mm256_extracti128_si256(value, 1);
    count = compactBytes(packed, count, low, 0, nonZero & 0xFF);
    count = compactBytes(packed, count, low, 8, nonZero >> 8 & 0xFF);
    count = compactBytes(packed, count, high, 0, nonZero >> 16 & 0xFF);
    count = compactBytes(packed, count, high, 8, nonZero >> 24);
  }
  return count;
}

std::size_t countWordBitsPopcnt(const unsigned char* bits, std::size_t words) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t word;
    std::memcpy(&word, bits + 8 * i, sizeof word);
    count += static_cast<std::size_t>(_mm_popcnt_u64(word));
  }
  return count;
}

bool avx2LineKernelBuilt() { return true; }

}  // namespace veldrin

#else

namespace veldrin {

std::size_t chooseLineAvx2(const LineWork&) { return 0; }  // never chosen in this build

std::size_t packFlagBlocksAvx2(const unsigned char*, unsigned char*, std::size_t, unsigned char*,
                               unsigned char*) {
  return 0;
}

std::size_t countWordBitsPopcnt(const unsigned char*, std::size_t) { return 0; }

bool avx2LineKernelBuilt() { return false; }

}  // namespace veldrin

#endif
