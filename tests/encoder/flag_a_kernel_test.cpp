/*
 * Checks countBits and appendBits against answers worked out one bit at a time, with fixed seeds
 * so that a failing case comes back on every run.
 */
#include "encoder/flag_a_kernel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace veldrin {
namespace {

// Bit 0 is the top bit of byte 0; bit 10 is in byte 1, shifted down by 5.
bool bit(const std::vector<unsigned char>& bits, std::size_t at) {
  return (bits[at / 8] >> (7 - at % 8) & 1u) != 0;
}

TEST(FlagAKernel, CountsBitsOfAnyRangeWithEveryKernel) {
  std::mt19937 random(5);
  std::vector<unsigned char> bits(300);
  for (auto& b : bits) b = static_cast<unsigned char>(random());
  for (const LineKernel kernel : availableLineKernels()) {
    for (int round = 0; round < 2000; ++round) {
      const std::size_t from = random() % (8 * bits.size());
      // The end is exclusive and at most 2400, so empty ranges and ranges up to the last bit can
      // both come up.
      const std::size_t to = from + random() % (8 * bits.size() - from + 1);
      std::size_t want = 0;
      for (std::size_t i = from; i < to; ++i) want += bit(bits, i) ? 1 : 0;
      ASSERT_EQ(countBits(bits.data(), from, to, kernel), want)
          << from << " to " << to << ", kernel " << static_cast<int>(kernel);
    }
  }
}

TEST(FlagAKernel, AppendsBitsWithoutTouchingABytePastThem) {
  // Pieces of every length at every offset within a byte: the stream gets exactly the bits,
  // and the byte after the last one they reach keeps what another writer put there.
  std::mt19937 random(9);
  for (std::size_t shift = 0; shift < 8; ++shift) {
    for (std::size_t count = 1; count <= 70; ++count) {
      std::vector<unsigned char> piece((count + 7) / 8);
      for (auto& b : piece) b = static_cast<unsigned char>(random());
      // Clears the bits behind the piece's last one: for a count of 11 the mask is 0xE0, keeping
      // three bits.
      if (count % 8 != 0) piece.back() &= static_cast<unsigned char>(0xFF << (8 - count % 8));
      std::vector<unsigned char> stream(16, 0);
      // First byte the bits don't reach: shift 3 with 5 bits gives 1, with 6 bits 2.
      const std::size_t after = (shift + count + 7) / 8;
      stream[after] = 0x5A;
      appendBits(stream.data(), shift, piece.data(), count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(bit(stream, shift + i), bit(piece, i)) << shift << "+" << count << " bit " << i;
      }
      for (std::size_t i = 0; i < shift; ++i) ASSERT_FALSE(bit(stream, i));
      ASSERT_EQ(stream[after], 0x5A) << shift << "+" << count;
    }
  }
}

}  // namespace
}  // namespace veldrin
