#include "encoder/flag_a_pass.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoder/line_kernel.h"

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
void appendBits(unsigned char* flagA, std::size_t at, const unsigned char* bits, std::size_t count) {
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

}  // namespace

void runFlagAPass(const EncoderGeometry& geometry, Console& console, ImageStore& store,
                  MagHeader& header) {
  runFlagAPass(geometry, console, store, header, availableLineKernels().back());
}

void runFlagAPass(const EncoderGeometry& geometry, Console& console, ImageStore& store,
                  MagHeader& header, LineKernel kernel) {
  const std::size_t q = geometry.flagBytesPerLine();
  const bool wide = kernel == LineKernel::kAvx2;
  // The raw flag bytes of the line above; the line above the first counts as all zeros.
  std::vector<unsigned char> above(q, 0);
  // One line's flag A bits and packed bytes, with room for the wide kernel's last stores.
  std::vector<unsigned char> bits(q / 8 + 1 + kFlagSlack, 0);
  std::vector<unsigned char> packedLine(q + kFlagSlack, 0);
  unsigned char* const flagB = store.flagB.data();
  // The packed bytes overwrite the raw ones from the front: a line's raw bytes are read
  // before its packed bytes are written, and the packed never pass the raw.
  std::size_t packed = 0;
  std::size_t bitCount = 0;
  unsigned lastValue = 0;  // the last XOR result

  console.print("\nフラグＡを生成しています。\n");
  for (std::size_t y = 0; y < geometry.height && q != 0; ++y) {
    const unsigned char* raw = flagB + y * q;
    if (std::memcmp(raw, above.data(), q) == 0) {
      // A line like the one above: only zero bits, nothing to pack.
      std::memset(bits.data(), 0, (q + 7) / 8);
      lastValue = 0;
    } else {
      lastValue = raw[q - 1] ^ above[q - 1];
      const std::size_t blocks = wide ? q / kFlagBlock : 0;
      std::size_t count = blocks == 0 ? 0 : packFlagBlocksAvx2(raw, above.data(), blocks, bits.data(), packedLine.data());
      count += packFlagWords(raw, above.data(), blocks * kFlagBlock, q, bits.data(), packedLine.data() + count);
      std::memcpy(flagB + packed, packedLine.data(), count);
      packed += count;
    }
    appendBits(store.flagA.data(), bitCount, bits.data(), q);
    bitCount += q;
  }
  // Byte by byte, every zero result is written at the packing position too; only the one
  // after the last packed byte outlives the pass: the pad byte of an odd flag B.
  if (q != 0 && geometry.height != 0 && lastValue == 0) flagB[packed] = 0;
  header.flagBSize = static_cast<std::uint32_t>(packed);
  store.flagACount = bitCount / 8;
  if (bitCount % 8 == 0) store.flagA[store.flagACount] = 0;
}

}  // namespace veldrin
