#include "encoder/flag_a_pass.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

// Raw flag bytes are taken eight at a time as one 64-bit word: XOR with the line above,
// one flag A bit per byte by a multiplication, and the packing skips a word of zeros or
// copies a word without any in one step. Only words with both go byte by byte.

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

// Flag A as one bit stream, most significant bit first, running on across lines.
class BitStream {
 public:
  explicit BitStream(unsigned char* into) : into_(into) {}
  void put(unsigned value, unsigned count) {
    held_ = held_ << count | value;
    heldCount_ += count;
    if (heldCount_ >= 8) {
      heldCount_ -= 8;
      into_[written_++] = static_cast<unsigned char>(held_ >> heldCount_);
      held_ &= (1u << heldCount_) - 1;
    }
  }
  std::size_t completeBytes() const { return written_; }
  /// The incomplete last byte, its bits high and the rest 0; 0 when there is none.
  unsigned char lastByte() const { return static_cast<unsigned char>(held_ << (8 - heldCount_)); }

 private:
  unsigned char* into_;
  std::size_t written_ = 0;
  unsigned held_ = 0;
  unsigned heldCount_ = 0;
};

}  // namespace

void runFlagAPass(const EncoderGeometry& geometry, Console& console, ImageStore& store,
                  MagHeader& header) {
  const std::size_t q = geometry.flagBytesPerLine();
  const std::size_t words = q / 8;
  // The raw flag bytes of the line above; the line above the first counts as all zeros.
  std::vector<unsigned char> previousFlag(q, 0);
  unsigned char* const flagB = store.flagB.data();
  // The packed bytes overwrite the raw ones from the front: a line's raw bytes are read
  // before any of its packed bytes are written, and the packed never pass the raw.
  std::size_t packed = 0;
  BitStream flagA(store.flagA.data());
  unsigned lastValue = 0;  // the last XOR result

  console.print("\nフラグＡを生成しています。\n");
  for (std::size_t y = 0; y < geometry.height; ++y) {
    const unsigned char* raw = flagB + y * q;
    unsigned char* above = previousFlag.data();
    if (q != 0 && std::memcmp(raw, above, q) == 0) {
      // A line like the one above: only zero bits, nothing to pack.
      for (std::size_t w = 0; w < words; ++w) flagA.put(0, 8);
      for (std::size_t i = 8 * words; i < q; ++i) flagA.put(0, 1);
      lastValue = 0;
      continue;
    }
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t rawWord = loadWord(raw + 8 * w);
      const std::uint64_t value = rawWord ^ loadWord(above + 8 * w);
      storeWord(above + 8 * w, rawWord);
      const std::uint64_t nonZero = nonZeroBytes(value);
      flagA.put(flagABitsOf(nonZero), 8);
      lastValue = static_cast<unsigned>(value >> 56);
      if (nonZero == kLowBits) {
        storeWord(flagB + packed, value);
        packed += 8;
      } else if (nonZero != 0) {
        for (int i = 0; i < 8; ++i) {
          const auto byte = static_cast<unsigned char>(value >> (8 * i));
          flagB[packed] = byte;
          packed += byte != 0 ? 1 : 0;
        }
      }
    }
    for (std::size_t i = 8 * words; i < q; ++i) {
      const auto value = static_cast<unsigned char>(raw[i] ^ above[i]);
      above[i] = raw[i];
      flagA.put(value != 0 ? 1 : 0, 1);
      lastValue = value;
      flagB[packed] = value;
      packed += value != 0 ? 1 : 0;
    }
  }
  // Byte by byte, every zero result is written at the packing position too; only the one
  // after the last packed byte outlives the pass: the pad byte of an odd flag B.
  if (q != 0 && geometry.height != 0 && lastValue == 0) flagB[packed] = 0;
  header.flagBSize = static_cast<std::uint32_t>(packed);
  store.flagACount = flagA.completeBytes();
  store.flagA[store.flagACount] = flagA.lastByte();
}

}  // namespace veldrin
