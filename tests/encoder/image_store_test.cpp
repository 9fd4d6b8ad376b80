#include "encoder/image_store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "driver/messages.h"

namespace veldrin {
namespace {

ImageInfo geometry(std::int32_t paddedWidth, std::int32_t height) {
  ImageInfo info;
  info.paddedWidth = paddedWidth;
  info.height = height;
  return info;
}

TEST(ImageStore, SizesFollowTheGeometry) {
  struct Case {
    std::int32_t width;
    std::int32_t height;
    std::size_t flagA;
    std::size_t flagB;
  };
  const Case cases[] = {
      {640, 400, 8002, 64002},
      {36, 10, 22, 162},  // 9 bits a line need 2 bytes a line
      {0, 10, 2, 2},
      {8, 0, 2, 2},
      // The product of the two factors is far beyond 16 bits: nothing wraps.
      {2048, 65535, 64 * 65535 + 2, 8 * 64 * 65535 + 2},
      {1028, 65535, 33 * 65535 + 2, 8 * 33 * 65535 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const ImageStore store = allocateImageStore(geometry(c.width, c.height));
    EXPECT_EQ(store.flagA.size(), c.flagA);
    EXPECT_EQ(store.flagB.size(), c.flagB);
    EXPECT_TRUE(std::all_of(store.flagA.begin(), store.flagA.end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(store.flagB.begin(), store.flagB.end(), [](auto b) { return b == 0; }));
    ASSERT_EQ(store.chunkStart.size(), 1u);
    EXPECT_NE(store.chunkStart[0], nullptr);
    EXPECT_EQ(store.chunkIndex, 0u);
    EXPECT_EQ(store.chunkFill, 0u);
  }
}

TEST(ImageStore, ChunksGrowPastThirtyAsFarAsTheLargestImageNeeds) {
  ImageStore store = allocateImageStore(geometry(2048, 65535));
  // Every unit of a 2048 x 65535 picture stored: 134 MB of pixel data.
  const std::size_t largest = std::size_t{2048} * 65535;
  const std::size_t chunks = (largest + ImageStore::kChunkSize - 1) / ImageStore::kChunkSize;
  store.chunkFill = 1234;
  for (std::size_t i = 1; i < chunks; ++i) addPixelChunk(store);
  EXPECT_EQ(store.chunkIndex, chunks - 1);
  EXPECT_EQ(store.chunkFill, 0u);
  ASSERT_EQ(store.chunkStart.size(), chunks);
  for (const auto& chunk : store.chunkStart) ASSERT_NE(chunk, nullptr);
  // The last chunk can take a whole chunk of bytes.
  std::fill_n(store.chunkStart.back(), ImageStore::kChunkSize, 0xAB);

  releaseImageStore(store);
  EXPECT_TRUE(store.flagA.empty());
  EXPECT_TRUE(store.flagB.empty());
  EXPECT_TRUE(store.chunkStart.empty());
}

TEST(ImageStore, FlagBuffersThatCannotBeHadReportTheFlagMessage) {
  // Far beyond any machine's memory; the request must fail as a shortage, not wrap.
  const ImageInfo huge = geometry(1 << 30, 1 << 30);
  try {
    allocateImageStore(huge);
    FAIL() << "allocation succeeded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message(), Message::kMemoryFlags);
    EXPECT_EQ(failure.status(), ExitStatus::kRefused);
  }
}

}  // namespace
}  // namespace veldrin
