#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "encoder/bands/band.h"
#include "encoder/copy_search.h"
#include "encoder/flag_a_kernel.h"
#include "encoder/flag_a_pass.h"
#include "encoder/line_loop.h"

namespace veldrin::bands {
namespace {

// Bytes of image data read at once.
constexpr std::size_t kReadBytes = std::size_t{1} << 15;

// Lines read from their place in the source, a buffer at a time, in increasing order.
class LineReader {
 public:
  explicit LineReader(const BandWork& s)
      : s_(s),
        own_(s.geometry.ownWidth),
        linesAtOnce_(std::max<std::size_t>(1, kReadBytes / std::max<std::size_t>(own_, 1))),
        buffer_(linesAtOnce_ * own_) {}

  // Copies line y's bytes to `into`; false when the source ends before them.
  bool readLine(std::size_t y, unsigned char* into) {
    if (y < first_ || y >= first_ + held_) {
      first_ = y;
      held_ = s_.lines.readLines(y, linesAtOnce_, own_, buffer_.data());
      if (held_ == 0) return false;
    }
    std::memcpy(into, buffer_.data() + (y - first_) * own_, own_);
    return true;
  }

 private:
  const BandWork& s_;
  std::size_t own_;
  std::size_t linesAtOnce_;
  std::vector<unsigned char> buffer_;
  std::size_t first_ = 0;
  std::size_t held_ = 0;
};

// Whether a unit is stored depends on the pixels alone, not on the preferred candidates: a
// band encoded again keeps the stored units it has.
void runBand(const BandWork& s, Band& band, const Unit* choice, const unsigned char* raw) {
  const std::size_t width = s.geometry.paddedWidth;
  const std::size_t units = width / 2;
  const std::size_t q = s.geometry.flagBytesPerLine();
  LineLoop loop(s.geometry, s.kernel);
  std::vector<unsigned char> aboveRaw(q, 0);
  std::vector<unsigned char> scratch(kMaxColumns + kStoreSlack, 0);
  if (choice != nullptr) std::copy_n(choice, LineLoop::kChoiceUnits, loop.choices().begin());
  if (raw != nullptr) std::copy_n(raw, q, aboveRaw.begin());
  const bool warmUp = choice == nullptr && band.first > 0;
  const std::size_t from = warmUp ? band.first - std::min(band.first, kWarmUpLines) : band.first;
  const std::size_t readFrom = from - std::min<std::size_t>(from, kCopyReachLines);
  LineReader reader(s);
  std::optional<FlagAPass> pass;
  const bool storing = choice == nullptr;  // the first time
  unsigned char* chunk = nullptr;          // the chunk being filled, and how far
  std::size_t fill = 0;
  const auto closeChunk = [&] {
    if (fill != 0) band.stored.emplace_back(chunk, fill);
    band.storedBytes += fill;
    fill = 0;
  };
  if (choice != nullptr) {  // encoded again: its bits from nothing
    if (s.bitsInPlace) {
      std::fill(band.bits, band.bits + (band.end - band.first) * q / 8, 0);
    } else {
      std::fill(band.ownBits.begin(), band.ownBits.end(), 0);
    }
  }

  std::size_t y = readFrom;
  for (;; ++y) {
    if (y >= from) {
      const std::lock_guard<std::mutex> hold(band.mutex);
      if (y >= band.end) break;
      band.at = y;
    }
    if (!reader.readLine(y, loop.rowOf(y))) {
      band.whole = false;
      return;
    }
    loop.pad(y);
    if (y < from) continue;
    if (y == band.first) {
      band.startChoice = loop.choices();
      band.startRaw = aboveRaw;
      pass.emplace(q, s.kernel, band.bits, band.packed, aboveRaw.data());
    }
    unsigned char* storeInto = scratch.data();
    if (pass && storing) {
      // A line's units and the kernel's slack must fit the chunk.
      if (chunk == nullptr || kChunkBytes - fill < width + kStoreSlack) {
        closeChunk();
        chunk = s.chunks.take();
        if (chunk == nullptr) {
          band.whole = false;  // cannot happen: the pool holds the most a picture stores
          return;
        }
      }
      storeInto = chunk + fill;
    }
    const std::size_t count = loop.choose(y, units, storeInto);
    if (pass) {
      if (storing) fill += count * sizeof(Unit);
      pass->addLine(loop.raw());
    }
    std::copy_n(loop.raw(), q, aboveRaw.begin());
  }
  if (storing) closeChunk();
  band.last = y;
  band.endChoice = loop.choices();
  band.endRaw = aboveRaw;
  band.packedBytes = pass->packedCount();
  band.lineStarts = pass->lineStarts();
  band.lastValue = pass->lastValue();
  band.anyZero = pass->anyZero();
}

}  // namespace

void makeBand(const BandWork& s, Band& band, std::size_t first, std::size_t end) {
  const std::size_t q = s.geometry.flagBytesPerLine();
  if (s.bitsInPlace) {
    band.bits = s.flagA + first * q / 8;
  } else {
    band.ownBits.assign((end - first) * q / 8 + 1 + kFlagSlack, 0);
    band.bits = band.ownBits.data();
  }
  band.first = first;
  band.end = end;
  band.at = first;
  band.packed = s.packed + first * q;
}

void runBandOrNot(const BandWork& s, Band& band, const Unit* choice, const unsigned char* raw) {
  try {
    runBand(s, band, choice, raw);
  } catch (const std::bad_alloc&) {
    band.whole = false;
  }
}

}  // namespace veldrin::bands
