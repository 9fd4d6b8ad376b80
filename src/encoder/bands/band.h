#pragma once
// A band of lines as one thread encodes it: the flag B pass and the flag A pass over its
// lines, into memory of its own, from a warm-up above its first line or from the choices
// the band above ended with.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

#include "core/line_source.h"
#include "encoder/geometry.h"

namespace veldrin::bands {

/// Lines a band's thread encodes above its band before its first line, from no preferred
/// candidates: enough for the choices to meet those of the band above on most pictures.
inline constexpr std::size_t kWarmUpLines = 128;
/// The fewest lines of a band.
inline constexpr std::size_t kMinBandLines = 64;
/// The stored units go to chunks of this size that the bands take in turn from one block,
/// so that they fill it from the front whatever each band stores.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 17;

using Clock = std::chrono::steady_clock;

/// Chunks of one block, taken by any thread.
class ChunkPool {
 public:
  ChunkPool(unsigned char* start, std::size_t chunks) : start_(start), chunks_(chunks) {}
  /// The next chunk; nullptr when none is left (the block is made large enough for that
  /// never to happen).
  unsigned char* take() {
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    return index < chunks_ ? start_ + index * kChunkBytes : nullptr;
  }

 private:
  unsigned char* start_;
  std::size_t chunks_;
  std::atomic<std::size_t> next_{0};
};

/// A band of lines and what its thread found.
struct Band {
  std::size_t first = 0;  // lines [first, last), `last` set once the band is encoded
  std::size_t last = 0;
  // While it is encoded: the line it stops before, which another thread may lower, and the
  // line it is at (from the first of its warm-up on).
  std::mutex mutex;
  std::size_t end = 0;
  std::size_t at = 0;
  std::atomic<bool> running{false};
  // Set before `running`: the first line its thread encodes (`at` starts there), and when
  // it began.
  std::size_t begin = 0;
  Clock::time_point began;
  unsigned char* packed = nullptr;  // room for its lines' raw flag bytes
  // Its flag A bits from bit 0: in flag A itself where a line's bits fill whole bytes (so
  // that no byte is shared with another band), else in `ownBits`.
  unsigned char* bits = nullptr;
  std::vector<unsigned char> ownBits;
  // Its stored units: the chunks it filled, in order, each as far as it filled it.
  std::vector<std::span<const unsigned char>> stored;
  std::size_t storedBytes = 0;
  std::size_t packedBytes = 0;
  std::vector<std::size_t> lineStarts;  // packed bytes of the band before each of its lines
  unsigned lastValue = 0;               // the last XOR result
  bool anyZero = false;                 // whether some result was 0
  // The preferred candidates and the raw flags of the line above its first, as its thread
  // found them, and those of its last line.
  std::vector<Unit> startChoice;
  std::vector<unsigned char> startRaw;
  std::vector<Unit> endChoice;
  std::vector<unsigned char> endRaw;
  bool whole = true;  // every line could be read
};

/// What every band's thread shares: the picture, where the bands write, and the bands.
struct BandWork {
  const EncoderGeometry& geometry;
  LineKernel kernel;
  const LineSource& lines;
  ChunkPool& chunks;
  unsigned char* packed;  ///< line y's packed bytes go from q * y on
  unsigned char* flagA;   // where a band's bits go when they fill whole bytes
  bool bitsInPlace;
  // The bands: those made at the start, taken in turn, then those split off them.
  std::vector<Band>& bands;
  std::size_t firstBands;
  std::atomic<std::size_t> next{0};  // the next band made at the start to take
  std::atomic<std::size_t> made{0};  // bands made
};

/// Makes `band` the lines [first, end). Throws std::bad_alloc.
void makeBand(const BandWork& work, Band& band, std::size_t first, std::size_t end);

/// Encodes a band. From `choice` and `raw` (the line above's preferred candidates and raw
/// flags) where given; else from a few lines above the band with none, noting what it met
/// at the band's first line. Memory that cannot be had, or lines that cannot be read, leave
/// the band not whole (the caller's single thread then encodes the picture and reports
/// what it meets).
void runBandOrNot(const BandWork& work, Band& band, const Unit* choice, const unsigned char* raw);

}  // namespace veldrin::bands
