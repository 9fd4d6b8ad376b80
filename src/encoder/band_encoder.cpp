#include "encoder/band_encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "encoder/copy_search.h"
#include "encoder/flag_a_kernel.h"
#include "encoder/flag_a_pass.h"
#include "encoder/line_loop.h"
#include "encoder/progress_lines.h"
#include "platform/memory.h"

// Each band's thread runs the flag B pass and the flag A pass over its lines as the one
// thread does, into memory of its own; the calling thread then checks that every band
// started from what the band above ended with, encodes again the bands that did not, and
// puts the bands' flag A bits together where they could not go to flag A directly.

namespace veldrin {
namespace {

// Lines a band's thread encodes above its band before its first line, from no preferred
// candidates: enough for the choices to meet those of the band above on most pictures. A
// photograph stretched to 2048 x 8192 (smooth, dithered) needed more than 32: with 32,
// 6 to 10 of its bands were encoded again, one after another (4 to 8 ms); with 128, 2 or 3
// short ones; with 256, none.
constexpr std::size_t kWarmUpLines = 128;
// The fewest lines of a band.
constexpr std::size_t kMinBandLines = 64;
// The fewest lines a thread left without a band takes from another's: a share pays only
// where it is well more than the lines its warm-up repeats.
constexpr std::size_t kFewestLinesToTake = kWarmUpLines / 2;
// A band's pace is taken as the sharing thread's own until it has run this long.
constexpr double kShortestPacedSeconds = 200e-6;

using Clock = std::chrono::steady_clock;
// Bytes of image data read at once.
constexpr std::size_t kReadBytes = std::size_t{1} << 15;
// The stored units go to chunks of this size that the bands take in turn from one block,
// so that they fill it from the front whatever each band stores.
constexpr std::size_t kChunkBytes = std::size_t{1} << 17;

// Chunks of one block, taken by any thread.
class ChunkPool {
 public:
  ChunkPool(unsigned char* start, std::size_t chunks) : start_(start), chunks_(chunks) {}
  // The next chunk; nullptr when none is left (the block is made large enough for that
  // never to happen).
  unsigned char* take() {
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    return index < chunks_ ? start_ + index * kChunkBytes : nullptr;
  }

 private:
  unsigned char* start_;
  std::size_t chunks_;
  std::atomic<std::size_t> next_{0};
};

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

struct Shared {
  const EncoderGeometry& geometry;
  LineKernel kernel;
  const LineSource& lines;
  ChunkPool& chunks;
  unsigned char* packed;  // line y's packed bytes go from q * y on
  unsigned char* flagA;   // where a band's bits go when they fill whole bytes
  bool bitsInPlace;
  // The bands: those made at the start, taken in turn, then those split off them.
  std::vector<Band>& bands;
  std::size_t firstBands;
  std::atomic<std::size_t> next{0};  // the next band made at the start to take
  std::atomic<std::size_t> made{0};  // bands made
};

// Lines read from their place in the source, a buffer at a time, in increasing order.
class LineReader {
 public:
  explicit LineReader(const Shared& s)
      : s_(s),
        own_(s.geometry.ownWidth),
        linesAtOnce_(std::max<std::size_t>(1, kReadBytes / std::max<std::size_t>(own_, 1))),
        buffer_(linesAtOnce_ * own_) {}

  // Copies line y's bytes to `into`; false when the stream ends before them.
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
  const Shared& s_;
  std::size_t own_;
  std::size_t linesAtOnce_;
  std::vector<unsigned char> buffer_;
  std::size_t first_ = 0;
  std::size_t held_ = 0;
};

// Encodes a band. From `choice` and `raw` (the line above's preferred candidates and raw
// flags) where given; else from a few lines above the band with none, noting what it met
// at the band's first line. Whether a unit is stored depends on the pixels alone, not on
// the preferred candidates: a band encoded again keeps the stored units it has.
void runBand(const Shared& s, Band& band, const Unit* choice, const unsigned char* raw) {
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

// Makes `band` the lines [first, end). Throws std::bad_alloc.
void makeBand(const Shared& s, Band& band, std::size_t first, std::size_t end) {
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

// runBand, where memory that cannot be had leaves the band not whole (the caller's single
// thread then encodes the picture and reports the shortage as it does).
void runBandOrNot(const Shared& s, Band& band, const Unit* choice, const unsigned char* raw) {
  try {
    runBand(s, band, choice, raw);
  } catch (const std::bad_alloc&) {
    band.whole = false;
  }
}

double secondsSince(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration<double>(now - start).count();
}

// Encodes a band taken, and returns the lines a second its thread encoded them at (0 when
// too few to tell).
double encodeTaken(const Shared& s, Band& band) {
  band.begin = band.first - std::min(band.first, kWarmUpLines);
  band.at = band.begin;
  band.began = Clock::now();
  band.running.store(true, std::memory_order_release);
  runBandOrNot(s, band, nullptr, nullptr);
  band.running.store(false, std::memory_order_release);
  const double seconds = secondsSince(band.began, Clock::now());
  const std::size_t lines = band.last > band.begin ? band.last - band.begin : 0;
  return seconds > 0 && lines != 0 ? static_cast<double>(lines) / seconds : 0;
}

// A running band's lines left after the one it is at, and the paces to share them by, in
// lines a second: the band's so far, once it has run long enough to tell, else the sharing
// thread's; the thread's own once it has encoded a band, else the band's. Under the band's
// lock.
struct Progress {
  std::size_t left = 0;
  double pace = 0;
  double ownPace = 0;
  std::size_t take() const { return shareOfLines(left, pace, ownPace); }
};

Progress progressOf(const Band& band, Clock::time_point now, double ownPace) {
  Progress progress;
  progress.left = band.end - std::max(band.at + 1, band.first);
  const double seconds = secondsSince(band.began, now);
  if (seconds < kShortestPacedSeconds) {
    progress.pace = ownPace > 0 ? ownPace : 1;
    progress.ownPace = progress.pace;
  } else {
    progress.pace = static_cast<double>(band.at - band.begin) / seconds;
    progress.ownPace = ownPace > 0 ? ownPace : progress.pace;
  }
  return progress;
}

// Splits off the end of the band that will take longest to finish at its pace, and encodes
// it, keeping the pace this thread encoded it at; false when no band has a share worth
// taking (or no room for another band is left).
bool shareBand(Shared& s, double& ownPace) {
  const std::size_t made = std::min(s.made.load(std::memory_order_acquire), s.bands.size());
  const Clock::time_point now = Clock::now();
  Band* slowest = nullptr;
  double longest = 0;
  for (std::size_t b = 0; b < made; ++b) {
    Band& band = s.bands[b];
    if (!band.running.load(std::memory_order_acquire)) continue;
    const std::lock_guard<std::mutex> hold(band.mutex);
    const Progress progress = progressOf(band, now, ownPace);
    if (progress.take() == 0) continue;
    const double time = progress.pace > 0 ? static_cast<double>(progress.left) / progress.pace
                                          : std::numeric_limits<double>::infinity();
    if (slowest == nullptr || time > longest) {
      slowest = &band;
      longest = time;
    }
  }
  if (slowest == nullptr) return false;
  Band* split = nullptr;
  {
    const std::lock_guard<std::mutex> hold(slowest->mutex);
    const std::size_t take = progressOf(*slowest, Clock::now(), ownPace).take();
    if (take == 0) return true;  // it went on meanwhile: look again
    const std::size_t index = s.made.fetch_add(1, std::memory_order_acq_rel);
    if (index >= s.bands.size()) return false;
    split = &s.bands[index];
    const std::size_t middle = slowest->end - take;
    try {
      makeBand(s, *split, middle, slowest->end);
    } catch (const std::bad_alloc&) {
      return false;  // the band's own thread goes on with the lines
    }
    slowest->end = middle;
  }
  const double pace = encodeTaken(s, *split);
  if (pace > 0) ownPace = pace;
  return true;
}

// Takes the bands made at the start in turn and encodes them, then shares others' until
// none has a share worth taking.
void takeBands(Shared& s) {
  double pace = 0;  // this thread's, in lines a second: 0 until it has encoded a band
  for (;;) {
    const std::size_t b = s.next.fetch_add(1, std::memory_order_relaxed);
    if (b >= s.firstBands) break;
    const double measured = encodeTaken(s, s.bands[b]);
    if (measured > 0) pace = measured;
  }
  while (shareBand(s, pace)) {
  }
}

// Where each line's packed bytes begin, in the bands' own blocks. Throws std::bad_alloc.
std::vector<const unsigned char*> packedLines(const std::vector<Band*>& bands) {
  std::vector<const unsigned char*> lines;
  for (const Band* band : bands) {
    for (const std::size_t start : band->lineStarts) lines.push_back(band->packed + start);
  }
  return lines;
}

}  // namespace

std::size_t shareOfLines(std::size_t left, double victimPace, double ownPace) {
  if (left < 2) return 0;
  double take = static_cast<double>(left - 1);  // the band keeps a line at least
  if (victimPace > 0) {
    const double own = ownPace > 0 ? ownPace : victimPace;
    // Both done at once: (left - take) / victim = (warm-up + take) / own.
    take = std::min(
        take, (static_cast<double>(left) * own - static_cast<double>(kWarmUpLines) * victimPace) /
                  (victimPace + own));
  }
  return take >= static_cast<double>(kFewestLinesToTake) ? static_cast<std::size_t>(take) : 0;
}

std::size_t bandCount(const EncoderGeometry& geometry, unsigned threads) {
  if (threads < 2 || geometry.paddedWidth == 0) return 0;
  return std::min<std::size_t>(threads, geometry.height / kMinBandLines);
}

bool encodeInBands(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                   ImageStore& store, MagHeader& header, LineKernel kernel, unsigned threads,
                   std::size_t bandsAtStart) {
  if (bandCount(geometry, threads) < 2) return false;
  const std::size_t count = bandsAtStart != 0 ? bandsAtStart : bandCount(geometry, threads);
  const std::size_t width = geometry.paddedWidth;
  const std::size_t height = geometry.height;
  const std::size_t q = geometry.flagBytesPerLine();
  if (geometry.ownWidth == 0) return false;
  if (!lines.readsAnyLine(height, geometry.ownWidth)) return false;

  // Room for the bands made at the start and those split off them.
  const std::size_t most = count + 4 * std::size_t{threads};
  // The stored units in chunks of one block, in huge pages where the system has them: every
  // unit is stored at most once, and a band leaves less than a line's room unused in each
  // chunk but its last. Line y's packed bytes from q * y on in a block of their own, in
  // small pages, as a band mostly fills only the front of its lines' part. Untouched room
  // takes no memory.
  const std::size_t chunks = width * height / (kChunkBytes - width - kStoreSlack) + most + 1;
  PageBlock storedBlock(chunks * kChunkBytes);
  PageBlock packedBlock(q * height, true);
  if (storedBlock.start() == nullptr || packedBlock.start() == nullptr) return false;
  // Beyond the picture's own bytes (the room the bands leave in their chunks) the block is
  // used only in part, and a huge page there would take memory for all of it.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t huge = width * height / kHugePage * kHugePage;
  useSmallPages(storedBlock.start() + huge, chunks * kChunkBytes - huge);
  ChunkPool pool(storedBlock.start(), chunks);
  std::vector<Band> bands;
  try {
    bands = std::vector<Band>(most);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Shared s{geometry,           kernel,     lines, pool, packedBlock.start(),
           store.flagA.data(), q % 8 == 0, bands, count};
  try {
    for (std::size_t b = 0; b < count; ++b) {
      makeBand(s, bands[b], height * b / count, height * (b + 1) / count);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  s.made.store(count, std::memory_order_release);

  // The calling thread starts the others itself, then takes bands with them. A tree of
  // threads starting threads was slower: on a shared virtual machine a new thread may wait a
  // millisecond or more for its processor, and a tree adds up those waits along a branch
  // (by turns with cp, 31 pairs: 0.85-0.89 of the tree's time on 2048 x 8192 noise and
  // photo-like pictures, on 15 cores and on 4).
  std::vector<std::thread> others;
  try {
    others.reserve(threads - 1);
    for (unsigned w = 1; w < threads; ++w) others.emplace_back([&s] { takeBands(s); });
  } catch (const std::system_error&) {
    // Fewer threads take the bands.
  } catch (const std::bad_alloc&) {
    // Likewise.
  }
  takeBands(s);
  for (std::thread& other : others) other.join();

  // From here the bands may have written flag A: giving up leaves it as it was, zero, for
  // the one thread.
  const auto giveUp = [&store] {
    std::fill(store.flagA.begin(), store.flagA.end(), 0);
    return false;
  };

  // The bands in picture order; they cover it, or the image data were not whole.
  std::vector<Band*> order;
  try {
    order.reserve(most);
  } catch (const std::bad_alloc&) {
    return giveUp();
  }
  for (std::size_t b = 0; b < std::min(s.made.load(), most); ++b) {
    if (!bands[b].whole) return giveUp();
    // A band taken for a split whose memory could not be had holds no lines.
    if (bands[b].last <= bands[b].first) continue;
    order.push_back(&bands[b]);
  }
  std::sort(order.begin(), order.end(),
            [](const Band* a, const Band* b) { return a->first < b->first; });
  for (std::size_t b = 0; b < order.size(); ++b) {
    const std::size_t expected = b == 0 ? 0 : order[b - 1]->last;
    if (order[b]->first != expected) return giveUp();
  }
  if (order.empty() || order.back()->last != height) return giveUp();
  // A band that did not start from what the band above ended with is encoded again from
  // there, the bands in order, so that the band above is final by then.
  for (std::size_t b = 1; b < order.size(); ++b) {
    Band& band = *order[b];
    const Band& above = *order[b - 1];
    if (band.startChoice != above.endChoice || band.startRaw != above.endRaw) {
      runBandOrNot(s, band, above.endChoice.data(), above.endRaw.data());
      if (!band.whole) return giveUp();
    }
  }

  // The pieces for the writer, before anything is printed.
  std::vector<std::span<const unsigned char>> flagBPieces;
  std::vector<std::span<const unsigned char>> pixelPieces;
  std::size_t packedTotal = 0;
  std::size_t storedTotal = 0;
  bool anyZero = false;
  std::vector<const unsigned char*> packed;  // where each line's packed bytes begin
  try {
    for (const Band* band : order) {
      flagBPieces.emplace_back(band->packed, band->packedBytes);
      pixelPieces.insert(pixelPieces.end(), band->stored.begin(), band->stored.end());
      packedTotal += band->packedBytes;
      storedTotal += band->storedBytes;
      anyZero = anyZero || band->anyZero;
    }
    store.bands.blocks.reserve(2);
    if (order.back()->lastValue != 0 && anyZero) packed = packedLines(order);
  } catch (const std::bad_alloc&) {
    return giveUp();
  }

  console.print("フラグＢを生成しています。\n");
  ProgressLines progress(console);
  for (std::size_t y = 0; y < height; ++y) progress.add(y);
  progress.flush();
  console.print("\nフラグＡを生成しています。\n");

  if (!s.bitsInPlace) {
    for (const Band* band : order) {
      appendBits(store.flagA.data(), band->first * q, band->bits, (band->last - band->first) * q);
    }
  }
  BandOutput& out = store.bands;
  out.flagB = std::move(flagBPieces);
  out.pixelData = std::move(pixelPieces);
  const std::size_t bitCount = geometry.flagBytes();
  // The byte behind the packed bytes, as the one-thread pass leaves it: 0 after a zero last
  // result, else the raw flag byte of that index where some result was 0, else 0.
  out.flagBBehind = order.back()->lastValue != 0 && anyZero
                        ? rawFlagAt(packedTotal, q, store.flagA.data(), packed, kernel)
                        : 0;
  header.flagBSize = static_cast<std::uint32_t>(packedTotal);
  header.pixelDataSize = static_cast<std::uint32_t>(storedTotal);
  store.flagACount = bitCount / 8;
  store.flagA[(bitCount + 7) / 8] = 0;
  out.blocks.push_back(std::move(packedBlock));
  out.blocks.push_back(std::move(storedBlock));
  return true;
}

}  // namespace veldrin
