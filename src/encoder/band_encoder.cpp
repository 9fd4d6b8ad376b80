#include "encoder/band_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "encoder/copy_search.h"
#include "encoder/flag_a_kernel.h"
#include "encoder/flag_a_pass.h"
#include "encoder/progress_lines.h"

// Each band's thread runs the flag B pass and the flag A pass over its lines as the one
// thread does, into memory of its own; the calling thread then checks that every band
// started from what the band above ended with, encodes again the bands that did not, and
// puts the bands' flag A bits together.

namespace veldrin {
namespace {

// Lines a band's thread encodes above its band before its first line, from no preferred
// candidates: enough for the choices to meet those of the band above on most pictures.
constexpr std::size_t kWarmUpLines = 32;
// The fewest lines of a band.
constexpr std::size_t kMinBandLines = 64;
// Bytes of image data read at once.
constexpr std::size_t kReadBytes = std::size_t{1} << 16;
// A history row: its zero units on the left and a lane group's room on the right.
constexpr std::size_t kRowUnits = kLeftUnits + kMaxUnits + kGroupUnits;
// The preferred candidates of a line: room for a lane group beyond the widest.
constexpr std::size_t kChoiceUnits = kMaxUnits + kGroupUnits;

struct Band {
  std::size_t first = 0;  // lines [first, last)
  std::size_t last = 0;
  unsigned char* stored = nullptr;  // room for its lines' units and kStoreSlack bytes
  unsigned char* packed = nullptr;  // room for its lines' raw flag bytes
  std::vector<unsigned char> bits;  // its flag A bits from bit 0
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
  LineKernelFunction chooseLine;
  InputStream& stream;
  std::uint64_t place;  // where the image data begin in the stream
};

// Lines read from their place in the stream, a buffer at a time, in increasing order.
class LineReader {
 public:
  LineReader(const Shared& s)
      : s_(s),
        own_(s.geometry.ownWidth),
        linesAtOnce_(std::max<std::size_t>(1, kReadBytes / std::max<std::size_t>(own_, 1))),
        buffer_(linesAtOnce_ * own_) {}

  // Copies line y's bytes to `into`; false when the stream ends before them.
  bool readLine(std::size_t y, unsigned char* into) {
    if (y < first_ || y >= first_ + held_) {
      const std::size_t got = s_.stream.readAt(buffer_.data(), buffer_.size(), s_.place + y * own_);
      first_ = y;
      held_ = got / own_;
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
// at the band's first line.
void runBand(const Shared& s, Band& band, const Unit* choice, const unsigned char* raw) {
  const std::size_t width = s.geometry.paddedWidth;
  const std::size_t own = s.geometry.ownWidth;
  const std::size_t units = width / 2;
  const std::size_t q = s.geometry.flagBytesPerLine();
  std::vector<Unit> history(kHistoryRows * kRowUnits, 0);
  std::vector<Unit> previousChoice(kChoiceUnits, 0);
  std::vector<unsigned char> lineRaw(kMaxUnits / 2 + kGroupUnits / 2, 0);
  std::vector<unsigned char> aboveRaw(q, 0);
  std::vector<unsigned char> scratch(kMaxColumns + kStoreSlack, 0);
  if (choice != nullptr) std::copy_n(choice, kChoiceUnits, previousChoice.begin());
  if (raw != nullptr) std::copy_n(raw, q, aboveRaw.begin());
  const bool warmUp = choice == nullptr && band.first > 0;
  const std::size_t from = warmUp ? band.first - std::min(band.first, kWarmUpLines) : band.first;
  const std::size_t readFrom = from - std::min<std::size_t>(from, kCopyReachLines);
  const auto row = [&history](std::size_t y) {
    return history.data() + y % kHistoryRows * kRowUnits + kLeftUnits;
  };
  LineReader reader(s);
  std::optional<FlagAPass> pass;
  band.storedBytes = 0;
  std::fill(band.bits.begin(), band.bits.end(), 0);

  for (std::size_t y = readFrom; y < band.last; ++y) {
    auto* lineBytes = reinterpret_cast<unsigned char*>(row(y));
    if (!reader.readLine(y, lineBytes)) {
      band.whole = false;
      return;
    }
    std::fill(lineBytes + own, lineBytes + width, 0);  // the padded columns
    if (y < from) continue;
    if (y == band.first) {
      band.startChoice = previousChoice;
      band.startRaw = aboveRaw;
      pass.emplace(q, s.kernel, band.bits.data(), band.packed, aboveRaw.data());
    }
    LineWork work;
    for (std::size_t up = 0; up < kHistoryRows; ++up) {
      // Above the picture: rows not read yet, zero, which the bounds rules mask.
      work.rows[up] = row(y + kHistoryRows - up);
    }
    work.end = units;
    work.inImage = positionsInImage(y);
    work.previousChoice = previousChoice.data();
    work.packed = lineRaw.data();
    work.storeInto = pass ? band.stored + band.storedBytes : scratch.data();
    const std::size_t count = s.chooseLine(work);
    if (pass) {
      band.storedBytes += count * sizeof(Unit);
      pass->addLine(lineRaw.data());
    }
    std::copy_n(lineRaw.begin(), q, aboveRaw.begin());
  }
  band.endChoice = previousChoice;
  band.endRaw = aboveRaw;
  band.packedBytes = pass->packedCount();
  band.lineStarts = pass->lineStarts();
  band.lastValue = pass->lastValue();
  band.anyZero = pass->anyZero();
}

// The raw flag byte `at` of the picture (line at / q, column at % q) read back from flag A
// and the bands' packed bytes: the XOR of the results at its column on its line and every
// line above.
unsigned char rawFlagOfBands(const std::vector<Band>& bands, std::size_t q,
                             const unsigned char* flagA, std::size_t at, LineKernel kernel) {
  const std::size_t line = at / q;
  const std::size_t column = at % q;
  unsigned char raw = 0;
  const Band* band = &bands.front();
  for (std::size_t y = 0; y <= line; ++y) {
    if (y >= band->last) ++band;
    const std::size_t bit = y * q + column;
    if ((flagA[bit / 8] >> (7 - bit % 8) & 1u) == 0) continue;
    const std::size_t index =
        band->lineStarts[y - band->first] + countBits(flagA, y * q, bit, kernel);
    raw = static_cast<unsigned char>(raw ^ band->packed[index]);
  }
  return raw;
}

}  // namespace

std::size_t bandCount(const EncoderGeometry& geometry, unsigned threads) {
  if (threads < 2 || geometry.paddedWidth == 0) return 0;
  return std::min<std::size_t>(threads, geometry.height / kMinBandLines);
}

bool encodeInBands(ImageData& data, const EncoderGeometry& geometry, Console& console,
                   ImageStore& store, MagHeader& header, LineKernel kernel, unsigned threads) {
  const std::size_t count = bandCount(geometry, threads);
  if (count < 2) return false;
  const std::size_t width = geometry.paddedWidth;
  const std::size_t height = geometry.height;
  const std::size_t q = geometry.flagBytesPerLine();
  const std::optional<std::uint64_t> place = data.placeOfData(height * geometry.ownWidth);
  if (!place) return false;
  const Shared s{geometry, kernel, lineKernelFunction(kernel), data.stream(), *place};

  // Each band's stored units and packed bytes in a part of a block for each, with room for
  // what the kernels write beyond. Untouched room takes no memory: in small pages, as a
  // band mostly fills only the front of its part.
  PageBlock storedBlock(width * height + count * kStoreSlack, true);
  PageBlock packedBlock(q * height + count * kFlagSlack, true);
  if (storedBlock.start() == nullptr || packedBlock.start() == nullptr) return false;
  std::vector<Band> bands;
  try {
    bands.resize(count);
    for (std::size_t b = 0; b < count; ++b) {
      Band& band = bands[b];
      band.first = height * b / count;
      band.last = height * (b + 1) / count;
      band.stored = storedBlock.start() + band.first * width + b * kStoreSlack;
      band.packed = packedBlock.start() + band.first * q + b * kFlagSlack;
      band.bits.assign((band.last - band.first) * q / 8 + 1 + kFlagSlack, 0);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }

  std::atomic<int> start{0};  // 1: go, -1: stop
  std::vector<std::thread> workers;
  try {
    for (std::size_t b = 1; b < count; ++b) {
      workers.emplace_back([&s, &bands, &start, b] {
        start.wait(0, std::memory_order_acquire);
        if (start.load(std::memory_order_acquire) > 0) runBand(s, bands[b], nullptr, nullptr);
      });
    }
  } catch (const std::system_error&) {
    start.store(-1, std::memory_order_release);
    start.notify_all();
    for (std::thread& worker : workers) worker.join();
    return false;
  }
  start.store(1, std::memory_order_release);
  start.notify_all();
  runBand(s, bands.front(), nullptr, nullptr);
  for (std::thread& worker : workers) worker.join();

  // A band that did not start from what the band above ended with is encoded again from
  // there, the bands in order, so that the band above is final by then.
  for (std::size_t b = 0; b < count; ++b) {
    if (!bands[b].whole) return false;
    if (b == 0) continue;
    const Band& above = bands[b - 1];
    if (bands[b].startChoice != above.endChoice || bands[b].startRaw != above.endRaw) {
      runBand(s, bands[b], above.endChoice.data(), above.endRaw.data());
      if (!bands[b].whole) return false;
    }
  }

  console.print("フラグＢを生成しています。\n");
  ProgressLines progress(console);
  for (std::size_t y = 0; y < height; ++y) progress.add(y);
  progress.flush();
  console.print("\nフラグＡを生成しています。\n");

  BandOutput& out = store.bands;
  std::size_t packedTotal = 0;
  std::size_t storedTotal = 0;
  bool anyZero = false;
  for (const Band& band : bands) {
    appendBits(store.flagA.data(), band.first * q, band.bits.data(), (band.last - band.first) * q);
    out.flagB.emplace_back(band.packed, band.packedBytes);
    out.pixelData.emplace_back(band.stored, band.storedBytes);
    packedTotal += band.packedBytes;
    storedTotal += band.storedBytes;
    anyZero = anyZero || band.anyZero;
  }
  const std::size_t bitCount = geometry.flagBytes();
  // The byte behind the packed bytes, as the one-thread pass leaves it: 0 after a zero last
  // result, else the raw flag byte of that index where some result was 0, else 0.
  out.flagBBehind = bands.back().lastValue != 0 && anyZero
                        ? rawFlagOfBands(bands, q, store.flagA.data(), packedTotal, kernel)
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
