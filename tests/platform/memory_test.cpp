/*
 * Allocates zeroed blocks of sizes around the large-block limit, checks and writes one byte per
 * 4096 and the last one, then releases each with its size.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace veldrin {
namespace {

TEST(ZeroedPages, LargeAndSmallBlocksAreZeroAndWritableToTheirLastByte) {
  // Sizes below, at and above the large-block size, whole pages and not.
  const std::size_t sizes[] = {0,
                               1,
                               4095,
                               kLargeBlockSize - 1,
                               kLargeBlockSize,
                               (std::size_t{5} << 20) + 123,
                               std::size_t{17} << 20};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    auto* block = static_cast<unsigned char*>(allocateZeroedPages(size));
    ASSERT_NE(block, nullptr);
    for (std::size_t at = 0; at < size; at += 4096) {
      ASSERT_EQ(block[at], 0) << at;
      block[at] = 0xA5;
    }
    if (size != 0) {
      // The loop wrote at multiples of 4096, so the last byte is already 0xA5 only when size - 1
      // is such a multiple, as for size 1.
      EXPECT_EQ(block[size - 1], size % 4096 == 1 ? 0xA5 : 0);
      block[size - 1] = 0x5A;
    }
    releaseZeroedPages(block, size);
  }
}

}  // namespace
}  // namespace veldrin
