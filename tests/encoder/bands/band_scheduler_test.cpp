// How the threads share a picture's bands: whatever the number of threads and however the
// bands are split while they run, every line is encoded by exactly one band and the bands
// join in order. The bytes they give are the fast path comparisons' to judge.

#include "encoder/bands/band_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "encoder/bands/band.h"
#include "encoder/copy_search.h"
#include "encoder/flag_a_kernel.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "support/mag_conversion.h"
#include "tiff/image_data.h"

namespace veldrin {
namespace {

TEST(BandSharing, EveryLineIsEncodedOnceAndTheBandsJoinInOrder) {
  const int width = 256;
  const int height = 3000;
  std::mt19937 random(17);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  for (unsigned char& pixel : pixels) pixel = static_cast<unsigned char>(random() % 3);
  const ImageInfo info = test::imageInfoFor(width, height);
  const EncoderGeometry geometry = encoderGeometry(info.geometry());
  const std::size_t q = geometry.flagBytesPerLine();
  struct Case {
    unsigned threads;
    std::size_t bandsAtStart;  // fewer than the threads: the others take shares
  };
  const Case cases[] = {{2, 2}, {2, 1}, {3, 1}, {4, 4}, {5, 2}, {8, 1}, {8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.threads << " threads, " << c.bandsAtStart << " bands at the start");
    MemoryInput input(pixels);
    const ImageData data(input, info);
    const std::size_t most = c.bandsAtStart + 4 * std::size_t{c.threads};
    const std::size_t chunks =
        geometry.paddedWidth * geometry.height / (bands::kChunkBytes - width - kStoreSlack) + most +
        1;
    PageBlock stored(chunks * bands::kChunkBytes);
    PageBlock packed(q * geometry.height + 1, true);
    std::vector<unsigned char> flagA(geometry.flagBytes() / 8 + 2 + kFlagSlack, 0);
    ASSERT_NE(stored.start(), nullptr);
    ASSERT_NE(packed.start(), nullptr);
    bands::ChunkPool pool(stored.start(), chunks);
    std::vector<bands::Band> made(most);
    bands::BandWork work{geometry,       availableLineKernels().back(),
                         data,           pool,
                         packed.start(), flagA.data(),
                         q % 8 == 0,     made,
                         c.bandsAtStart};
    for (std::size_t b = 0; b < c.bandsAtStart; ++b) {
      makeBand(work, made[b], geometry.height * b / c.bandsAtStart,
               geometry.height * (b + 1) / c.bandsAtStart);
    }
    work.made.store(c.bandsAtStart);
    std::vector<std::thread> others;
    for (unsigned t = 1; t < c.threads; ++t) others.emplace_back([&work] { takeBands(work); });
    takeBands(work);
    for (std::thread& other : others) other.join();

    std::vector<const bands::Band*> order;
    for (std::size_t b = 0; b < std::min(work.made.load(), made.size()); ++b) {
      EXPECT_TRUE(made[b].whole) << "band " << b;
      if (made[b].last > made[b].first) order.push_back(&made[b]);
    }
    std::sort(order.begin(), order.end(),
              [](const bands::Band* a, const bands::Band* b) { return a->first < b->first; });
    std::size_t next = 0;  // the first line no band has encoded yet
    for (const bands::Band* band : order) {
      EXPECT_EQ(band->first, next) << "a gap or an overlap before line " << band->first;
      EXPECT_EQ(band->lineStarts.size(), band->last - band->first) << "a line passed twice";
      // Its packed bytes lie in its own lines' part of the block, in order.
      EXPECT_EQ(band->packed, packed.start() + band->first * q);
      EXPECT_LE(band->packedBytes, (band->last - band->first) * q);
      next = band->last;
    }
    EXPECT_EQ(next, geometry.height) << "lines at the end no band encoded";
  }
}

TEST(BandSharing, AShareLeavesTheBandALineAndEndsNoLaterThanTheBandAlone) {
  // Paces in lines a second; the thread that takes a share also runs its warm-up above it.
  const double warmUp = static_cast<double>(bands::kWarmUpLines);
  for (const std::size_t left : {1u, 2u, 100u, 255u, 256u, 1000u, 8000u}) {
    for (const double victim : {0.0, 1.0, 500.0, 1000.0, 3000.0}) {
      for (const double own : {0.0, 300.0, 1000.0, 100000.0}) {
        SCOPED_TRACE(testing::Message() << left << " left, paces " << victim << " and " << own);
        const std::size_t take = bands::shareOfLines(left, victim, own);
        if (take == 0) continue;
        EXPECT_LT(take, left) << "the band keeps a line";
        if (victim == 0) continue;  // a band that has not moved: anything is sooner
        const double ownPace = own > 0 ? own : victim;
        const double alone = static_cast<double>(left) / victim;
        const double bandEnd = static_cast<double>(left - take) / victim;
        const double shareEnd = (warmUp + static_cast<double>(take)) / ownPace;
        EXPECT_LE(std::max(bandEnd, shareEnd), alone) << "sharing made it later";
        // Both end together, within a line of either pace.
        EXPECT_LE(std::abs(bandEnd - shareEnd), 1 / victim + 1 / ownPace);
      }
    }
  }
}

}  // namespace
}  // namespace veldrin
