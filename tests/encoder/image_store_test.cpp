#include "encoder/image_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/messages.h"

namespace veldrin {
namespace {

PictureGeometry geometry(std::size_t paddedWidth, std::size_t height) {
  return PictureGeometry{paddedWidth, paddedWidth, height, ColourDepth::k256};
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
    const auto chunks = store.chunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_NE(chunks[0].data(), nullptr);
    EXPECT_EQ(chunks[0].size(), 0u);
  }
}

TEST(ImageStore, ChunksGrowPastThirtyAsFarAsTheLargestImageNeeds) {
  ImageStore store = allocateImageStore(geometry(2048, 65535));
  // Every unit of a 2048 x 65535 picture stored: 134 MB of pixel data.
  const std::size_t largest = std::size_t{2048} * 65535;
  const std::size_t chunks = (largest + ImageStore::kChunkSize - 1) / ImageStore::kChunkSize;
  // Appended in pieces that do not divide a chunk, so that pieces are split across chunks.
  const std::vector<unsigned char> piece(2 * 9999, 0xAB);
  std::size_t left = largest;
  while (left != 0) {
    const std::size_t take = std::min(left, piece.size());
    store.appendUnits(piece.data(), take);
    left -= take;
  }
  store.appendUnit(0x12, 0x34);
  const auto pieces = store.chunks();
  ASSERT_EQ(pieces.size(), chunks);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    ASSERT_EQ(pieces[i].size(), ImageStore::kChunkSize) << "chunk " << i;
  }
  const std::size_t lastFill = largest + 2 - (chunks - 1) * ImageStore::kChunkSize;
  ASSERT_EQ(pieces.back().size(), lastFill);
  EXPECT_EQ(pieces.back()[lastFill - 2], 0x12);
  EXPECT_EQ(pieces.back()[lastFill - 1], 0x34);
  EXPECT_EQ(pieces.back()[lastFill - 3], 0xAB);

  releaseImageStore(store);
  EXPECT_TRUE(store.flagA.empty());
  EXPECT_TRUE(store.flagB.empty());
  EXPECT_TRUE(store.chunks().empty());
}

TEST(ImageStore, FlagBuffersThatCannotBeHadReportTheFlagMessage) {
  // Far beyond any machine's memory; the request must fail as a shortage, not wrap.
  const PictureGeometry huge = geometry(std::size_t{1} << 30, std::size_t{1} << 30);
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
