#include "encoder/flag_a_pass.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoder/flag_a_kernel.h"

// Line by line: the raw flag bytes XORed with the line above, one flag A bit per byte and the
// non-zero results packed, by the wide kernel 32 bytes at a time where the processor has it,
// the rest as 64-bit words: one flag A bit per byte by a multiplication, a word of zeros
// skipped and one without any copied in one step. Only words with both go byte by byte.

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

// Packs raw flag bytes [from, q) of one line (`from` a multiple of 8): `bits` gets one bit
// per byte, most significant first, from bit `from`; the non-zero results go to `packed`
// from its start, exactly; `above` becomes the line's raw bytes. Returns the packed count.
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

// Appends `count` bits, most significant first, to flag A at bit `at`; the bits of the last
// byte beyond them are 0.
void appendBits(unsigned char* flagA, std::size_t at, const unsigned char* bits,
                std::size_t count) {
  const std::size_t bytes = (count + 7) / 8;
  unsigned char* into = flagA + at / 8;
  const unsigned shift = at % 8;
  if (shift == 0) {
    std::memcpy(into, bits, bytes);
    return;
  }
  for (std::size_t i = 0; i < bytes; ++i) {
    into[i] = static_cast<unsigned char>(into[i] | bits[i] >> shift);
    into[i + 1] = static_cast<unsigned char>(bits[i] << (8 - shift));
  }
}

// Bit `at` of a most-significant-first bit stream.
bool bitAt(const unsigned char* bits, std::size_t at) {
  return (bits[at / 8] >> (7 - at % 8) & 1u) != 0;
}

// The set bits among bits [from, to) of a most-significant-first bit stream.
std::size_t countBits(const unsigned char* bits, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  for (; from < to && from % 8 != 0; ++from) count += bitAt(bits, from) ? 1 : 0;
  for (; from + 8 <= to; from += 8)
    count += static_cast<std::size_t>(std::popcount(bits[from / 8]));
  for (; from < to; ++from) count += bitAt(bits, from) ? 1 : 0;
  return count;
}

}  // namespace

FlagAPass::FlagAPass(const EncoderGeometry& geometry, ImageStore& store, LineKernel kernel)
    : store_(store),
      q_(geometry.flagBytesPerLine()),
      wide_(kernel == LineKernel::kAvx2),
      above_(q_, 0),
      bits_(q_ / 8 + 1 + kFlagSlack, 0),
      packedLine_(q_ + kFlagSlack, 0) {}

void FlagAPass::addLine(const unsigned char* raw) {
  if (q_ == 0) return;
  if (std::memcmp(raw, above_.data(), q_) == 0) {
    // A line like the one above: only zero bits, nothing to pack.
    std::memset(bits_.data(), 0, (q_ + 7) / 8);
    lastValue_ = 0;
    anyZero_ = true;
  } else {
    lastValue_ = raw[q_ - 1] ^ above_[q_ - 1];
    const std::size_t blocks = wide_ ? q_ / kFlagBlock : 0;
    std::size_t count = blocks == 0 ? 0
                                    : packFlagBlocksAvx2(raw, above_.data(), blocks, bits_.data(),
                                                         packedLine_.data());
    count += packFlagWords(raw, above_.data(), blocks * kFlagBlock, q_, bits_.data(),
                           packedLine_.data() + count);
    std::memcpy(store_.flagB.data() + packed_, packedLine_.data(), count);
    packed_ += count;
    anyZero_ = anyZero_ || count < q_;
  }
  appendBits(store_.flagA.data(), bitCount_, bits_.data(), q_);
  bitCount_ += q_;
}

void FlagAPass::finish(Console& console, MagHeader& header) {
  console.print("\nフラグＡを生成しています。\n");
  unsigned char* const flagB = store_.flagB.data();
  // The byte behind the packed bytes is what packing raw flags in place would leave there:
  // 0 when the last result was 0 (every result is written at the packing position); else
  // the raw flag byte of that index, when there is one; else the buffer's own 0.
  if (lastValue_ == 0 && bitCount_ != 0) {
    flagB[packed_] = 0;
  } else if (anyZero_) {
    flagB[packed_] = rawFlagAt(packed_);
  }
  header.flagBSize = static_cast<std::uint32_t>(packed_);
  store_.flagACount = bitCount_ / 8;
  // The byte after the last one with bits is 0: the pad of an odd count, as the store is
  // handed to the writer read-only.
  store_.flagA[(bitCount_ + 7) / 8] = 0;
}

unsigned char FlagAPass::rawFlagAt(std::size_t at) const {
  // A raw flag byte is the XOR of the results at its column on its line and every line
  // above; the non-zero ones are read back through flag A and the packed bytes.
  const unsigned char* const flagA = store_.flagA.data();
  const std::size_t line = at / q_;
  const std::size_t column = at % q_;
  unsigned char raw = 0;
  std::size_t packedBefore = 0;  // the packed bytes of the lines above line y
  for (std::size_t y = 0; y <= line; ++y) {
    const std::size_t start = y * q_;
    if (bitAt(flagA, start + column)) {
      const std::size_t index = packedBefore + countBits(flagA, start, start + column);
      raw = static_cast<unsigned char>(raw ^ store_.flagB[index]);
    }
    packedBefore += countBits(flagA, start, start + q_);
  }
  return raw;
}

}  // namespace veldrin
