#include "encoder/flag_a_kernel.h"

#include <bit>
#include <cstdint>
#include <cstring>

// The portable flag A kernel works on 64-bit words: one flag A bit per byte by a
// multiplication, a word of zeros skipped and one without any copied in one step. Only words
// with both go byte by byte.

namespace veldrin {
namespace {

constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;

// Bytes in memory order: the first byte is the least significant.
std::uint64_t loadWord(const unsigned char* at) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, at, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | at[i];
  }
  return word;
}

void storeWord(unsigned char* at, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &word, sizeof word);
  } else {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(word >> (8 * i));
  }
}

// Bit 0 of each byte of the result is 1 when that byte of `word` is not zero; the other
// bits are 0. Each shift moves bits across a byte's border only into bits masked off.
std::uint64_t nonZeroBytes(std::uint64_t word) {
  word |= word >> 4;
  word |= word >> 2;
  word |= word >> 1;
  return word & kLowBits;
}

// The eight flag A bits of a word: its first byte gives the most significant bit. Each byte
// of `bits` is 0 or 1; the product puts byte i at bit 63 - i, and no two of its terms meet.
unsigned flagABitsOf(std::uint64_t bits) {
  return static_cast<unsigned>((bits * 0x8040201008040201ULL) >> 56);
}

// Bit `at` of a most-significant-first bit stream.
bool bitAt(const unsigned char* bits, std::size_t at) {
  return (bits[at / 8] >> (7 - at % 8) & 1u) != 0;
}

// Whole 64-bit words of a bit stream; the order of the bits in a word does not matter to a
// count.
std::size_t countWordBitsPortable(const unsigned char* bits, std::size_t words) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t word;
    std::memcpy(&word, bits + 8 * i, sizeof word);
    count += static_cast<std::size_t>(std::popcount(word));
  }
  return count;
}

}  // namespace

std::size_t packFlagWords(const unsigned char* raw, unsigned char* above, std::size_t from,
                          std::size_t q, unsigned char* bits, unsigned char* packed) {
  std::size_t count = 0;
  std::size_t i = from;
  for (; i + 8 <= q; i += 8) {
    const std::uint64_t rawWord = loadWord(raw + i);
    const std::uint64_t value = rawWord ^ loadWord(above + i);
    storeWord(above + i, rawWord);
    const std::uint64_t nonZero = nonZeroBytes(value);
    bits[i / 8] = static_cast<unsigned char>(flagABitsOf(nonZero));
    if (nonZero == kLowBits) {
      storeWord(packed + count, value);
      count += 8;
    } else if (nonZero != 0) {
      for (int b = 0; b < 8; ++b) {
        const auto byte = static_cast<unsigned char>(value >> (8 * b));
        packed[count] = byte;
        count += byte != 0 ? 1 : 0;
      }
    }
  }
  if (i < q) {
    unsigned last = 0;
    for (std::size_t b = i; b < q; ++b) {
      const auto value = static_cast<unsigned char>(raw[b] ^ above[b]);
      above[b] = raw[b];
      last |= (value != 0 ? 0x80u : 0u) >> (b - i);
      packed[count] = value;
      count += value != 0 ? 1 : 0;
    }
    bits[i / 8] = static_cast<unsigned char>(last);
  }
  return count;
}

std::size_t packFlagBytes(const unsigned char* raw, unsigned char* above, std::size_t count,
                          unsigned char* bits, unsigned char* packed, LineKernel kernel) {
  const std::size_t blocks = kernel == LineKernel::kAvx2 ? count / kFlagBlock : 0;
  const std::size_t wide = blocks == 0 ? 0 : packFlagBlocksAvx2(raw, above, blocks, bits, packed);
  return wide + packFlagWords(raw, above, blocks * kFlagBlock, count, bits, packed + wide);
}

void appendBits(unsigned char* stream, std::size_t at, const unsigned char* bits,
                std::size_t count) {
  if (count == 0) return;
  const std::size_t bytes = (count + 7) / 8;
  unsigned char* into = stream + at / 8;
  const unsigned shift = at % 8;
  if (shift == 0) {
    std::memcpy(into, bits, bytes);
    return;
  }
  // The bits end in byte (shift + count - 1) / 8 of `into`; the bits of `bits` beyond
  // `count` are 0.
  const std::size_t last = (shift + count - 1) / 8;
  for (std::size_t i = 0; i < bytes; ++i) {
    into[i] = static_cast<unsigned char>(into[i] | bits[i] >> shift);
    if (i + 1 <= last) into[i + 1] = static_cast<unsigned char>(bits[i] << (8 - shift));
  }
}

std::size_t countBits(const unsigned char* bits, std::size_t from, std::size_t to,
                      LineKernel kernel) {
  std::size_t count = 0;
  for (; from < to && from % 8 != 0; ++from) count += bitAt(bits, from) ? 1 : 0;
  const std::size_t words = from < to ? (to - from) / 64 : 0;
  if (words != 0) {
    count += kernel == LineKernel::kAvx2 ? countWordBitsPopcnt(bits + from / 8, words)
                                         : countWordBitsPortable(bits + from / 8, words);
    from += 64 * words;
  }
  for (; from + 8 <= to; from += 8)
    count += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(bits[from / 8])));
  for (; from < to; ++from) count += bitAt(bits, from) ? 1 : 0;
  return count;
}

unsigned char rawFlagAt(std::size_t at, std::size_t q, const unsigned char* flagA,
                        std::span<const unsigned char* const> packedLines, LineKernel kernel) {
  const std::size_t line = at / q;
  const std::size_t column = at % q;
  unsigned char raw = 0;
  for (std::size_t y = 0; y <= line; ++y) {
    const std::size_t start = y * q;
    if (bitAt(flagA, start + column)) {
      raw = static_cast<unsigned char>(
          raw ^ packedLines[y][countBits(flagA, start, start + column, kernel)]);
    }
  }
  return raw;
}

}  // namespace veldrin
