#include "encoder/strip_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "encoder/copy_search.h"
#include "encoder/flag_a_kernel.h"
#include "encoder/progress_lines.h"
#include "platform/memory.h"
#include "platform/processor.h"

// The threads meet nowhere but at the start and the end. The calling thread reads the
// image data into a ring of lines; each strip's thread runs down its columns as far as the
// lines are read and keeps its output of the last lines in a ring of its own. As the lines
// behind every strip come free, the reading thread works out where their pieces go (prefix
// sums of the counts, in picture order) and puts their flag A bits in place; each strip's
// thread then copies its own flag B bytes and stored units there. A thread the system
// holds back delays only the reading, once the rings are full, never the other strips.

namespace veldrin {
namespace {

// Lines held in the rings: enough that a strip held back for a while does not stop the
// others, few enough that the rings stay in the caches.
constexpr std::size_t kRingLines = 512;
// Lines read in one piece; the ring holds a whole number of them.
constexpr std::size_t kReadLines = 64;
static_assert(kRingLines % kReadLines == 0 && kRingLines > 2 * kReadLines + kHistoryRows);
// Lines a strip encodes between two looks at the shared counters: each look costs a
// transfer of a cache line between processors.
constexpr std::size_t kStripBatch = 16;
// The reading announces lines read and, in the top bit, that it has ended.
constexpr std::uint64_t kReadEnded = std::uint64_t{1} << 63;
// Checks of a value another thread is to change before the thread sleeps (or, where it
// cannot sleep on the value, yields): waking a sleeping thread takes the system far longer
// than such a wait mostly lasts.
constexpr int kSpins = 1 << 12;

// Waits until `ready(value)` holds for the value of `atomic`, spinning first; returns it.
template <class T, class Ready>
T awaitValue(const std::atomic<T>& atomic, Ready ready) {
  for (int spin = 0;; ++spin) {
    const T value = atomic.load(std::memory_order_acquire);
    if (ready(value)) return value;
    if (spin < kSpins) {
      relaxWhileSpinning();
    } else {
      atomic.wait(value, std::memory_order_acquire);
    }
  }
}

// A zero-filled block from the page allocator, given back as a whole.
struct Arena {
  explicit Arena(std::size_t size)
      : start(static_cast<unsigned char*>(allocateZeroedPages(size))), bytes(size) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { releaseZeroedPages(start, bytes); }
  unsigned char* start;
  std::size_t bytes;
};

// A strip of columns: its units and its raw flag bytes (two units each).
struct Strip {
  std::size_t firstUnit = 0;
  std::size_t units = 0;
  std::size_t firstByte() const { return firstUnit / 2; }
  std::size_t bytes() const { return units / 2; }
};

// What one strip of one line gave.
struct Piece {
  std::size_t packed = 0;  // flag B bytes
  std::size_t stored = 0;  // stored units
  unsigned lastValue = 0;  // the XOR result of the strip's last raw flag byte
};

// One strip's thread and what it keeps from line to line.
struct alignas(64) StripWork {
  Strip strip;
  std::size_t storedSlot = 0;
  std::size_t packedSlot = 0;
  std::size_t bitsSlot = 0;
  std::vector<Unit> previousChoice;
  std::vector<unsigned char> raw;    // this line's raw flags
  std::vector<unsigned char> above;  // the line above's; zeros above the first
  // The output of the last kRingLines lines, in slots of a fixed size by line % kRingLines.
  unsigned char* stored = nullptr;
  unsigned char* packed = nullptr;
  unsigned char* bits = nullptr;
  Piece* pieces = nullptr;
  std::size_t placedOwn = 0;                     // lines whose pieces this thread has placed
  alignas(64) std::atomic<std::size_t> done{0};  // lines encoded
};

struct Shared {
  Shared(const EncoderGeometry& encoding, LineKernel lineKernel)
      : geometry(encoding), kernel(lineKernel), chooseLine(lineKernelFunction(lineKernel)) {}

  const EncoderGeometry& geometry;
  LineKernel kernel;
  LineKernelFunction chooseLine;
  std::size_t units = 0;
  std::size_t q = 0;
  // The lines read, line after line with no gap, so that lines without padded columns are
  // read in one piece; zero units before them (what a position reaches left of the first
  // line; elsewhere the line before, which the bounds rules mask) and after them, then a
  // row of zeros for the lines above the first.
  Unit* ring = nullptr;
  std::vector<StripWork> strips;
  // Where each line's and strip's pieces go, by line % kRingLines and strip.
  std::vector<std::size_t> packedAt;
  std::vector<std::size_t> storedAt;  // in units
  unsigned char* flagA = nullptr;
  unsigned char* flagB = nullptr;
  unsigned char* pixels = nullptr;

  std::atomic<int> start{0};                       // 1: go, -1: stop before the first line
  alignas(64) std::atomic<std::uint64_t> read{0};  // lines read, and kReadEnded
  alignas(64) std::atomic<std::size_t> placed{0};  // lines whose places are known
  // Written by the reading before it announces the short line.
  bool shortData = false;
  std::size_t shortLine = 0;
  std::size_t shortUnits = 0;

  // The reading thread's own.
  std::size_t packedTotal = 0;
  std::size_t storedTotal = 0;
  unsigned lastValue = 0;
  bool anyZero = false;
  std::vector<std::size_t> lineStarts;  // packed bytes before each line
  std::vector<unsigned char> lineBits;  // one line's flag A bits

  Unit* lineRow(std::size_t y) { return ring + kLeftUnits + y % kRingLines * units; }
  const Unit* zeroRow() { return ring + kLeftUnits + kRingLines * units + kGroupUnits; }
};

// Chooses the flags of one strip of one line and packs them.
void encodeStripLine(Shared& s, StripWork& work, std::size_t y, std::uint64_t readState) {
  const Strip& strip = work.strip;
  const std::size_t slot = y % kRingLines;
  LineWork line;
  for (std::size_t up = 0; up < kHistoryRows; ++up) {
    line.rows[up] = (y >= up ? s.lineRow(y - up) : s.zeroRow()) + strip.firstUnit;
  }
  // A short line is announced with the end of the reading, after what it notes of it.
  const bool isShort = (readState & kReadEnded) != 0 && s.shortData && y == s.shortLine;
  const std::size_t lineEnd = isShort ? s.shortUnits : s.units;
  const std::size_t end = std::min(lineEnd - std::min(lineEnd, strip.firstUnit), strip.units);
  line.end = end;
  line.lineStart = strip.firstUnit == 0;
  line.inImage = positionsInImage(y);
  line.previousChoice = work.previousChoice.data();
  line.packed = work.raw.data();
  line.storeInto = work.stored + slot * work.storedSlot;
  Piece& piece = work.pieces[slot];
  piece.stored = s.chooseLine(line);
  const std::size_t bytes = strip.bytes();
  const std::size_t chosen = (end + 1) / 2;  // flags from the first unit not chosen on are 0
  if (chosen < bytes) std::memset(work.raw.data() + chosen, 0, bytes - chosen);

  unsigned char* const bits = work.bits + slot * work.bitsSlot;
  if (std::memcmp(work.raw.data(), work.above.data(), bytes) == 0) {
    std::memset(bits, 0, (bytes + 7) / 8);  // like the line above: nothing to pack
    piece.packed = 0;
    piece.lastValue = 0;
  } else {
    piece.lastValue = work.raw[bytes - 1] ^ work.above[bytes - 1];
    piece.packed = packFlagBytes(work.raw.data(), work.above.data(), bytes, bits,
                                 work.packed + slot * work.packedSlot, s.kernel);
  }
}

// Copies a strip's flag B bytes and stored units of its lines up to `limit` to their places.
void placeOwn(Shared& s, std::size_t index, std::size_t limit) {
  StripWork& work = s.strips[index];
  const std::size_t count = s.strips.size();
  for (; work.placedOwn < limit; ++work.placedOwn) {
    const std::size_t slot = work.placedOwn % kRingLines;
    const Piece& piece = work.pieces[slot];
    std::memcpy(s.flagB + s.packedAt[slot * count + index], work.packed + slot * work.packedSlot,
                piece.packed);
    std::memcpy(s.pixels + s.storedAt[slot * count + index] * sizeof(Unit),
                work.stored + slot * work.storedSlot, piece.stored * sizeof(Unit));
  }
}

void runStrip(Shared& s, std::size_t index) {
  StripWork& work = s.strips[index];
  if (awaitValue(s.start, [](int go) { return go != 0; }) < 0) return;
  std::size_t y = 0;
  for (;; ++y) {
    // The kernels read a group of units beyond a line's end: on the last strip that is
    // the next line's start, which must not be in the middle of being read.
    const std::uint64_t state = awaitValue(s.read, [y](std::uint64_t now) {
      return (now & kReadEnded) != 0 || (now & ~kReadEnded) > y + 1;
    });
    if (y >= (state & ~kReadEnded)) break;
    // The slots of line y held line y - kRingLines, whose places are known by now or
    // soon: the reading read line y only once every strip was past that line.
    if (y % (4 * kStripBatch) == 0) placeOwn(s, index, s.placed.load(std::memory_order_acquire));
    if (work.placedOwn + kRingLines <= y) {
      placeOwn(s, index,
               awaitValue(s.placed, [y](std::size_t now) { return now > y - kRingLines; }));
    }
    encodeStripLine(s, work, y, state);
    if ((y + 1) % kStripBatch == 0) work.done.store(y + 1, std::memory_order_release);
  }
  work.done.store(y, std::memory_order_release);
  placeOwn(s, index, awaitValue(s.placed, [y](std::size_t now) { return now >= y; }));
}

// The lines every strip is past.
std::size_t linesDone(const Shared& s) {
  std::size_t lines = SIZE_MAX;
  for (const StripWork& work : s.strips) {
    lines = std::min(lines, work.done.load(std::memory_order_acquire));
  }
  return lines;
}

// Works out the places of the pieces of lines [from, to), puts their flag A bits in place
// and announces them.
void placeLines(Shared& s, std::size_t from, std::size_t to) {
  const std::size_t count = s.strips.size();
  for (std::size_t y = from; y < to; ++y) {
    const std::size_t slot = y % kRingLines;
    s.lineStarts[y] = s.packedTotal;
    for (std::size_t k = 0; k < count; ++k) {
      const StripWork& work = s.strips[k];
      const Piece& piece = work.pieces[slot];
      s.packedAt[slot * count + k] = s.packedTotal;
      s.storedAt[slot * count + k] = s.storedTotal;
      s.packedTotal += piece.packed;
      s.storedTotal += piece.stored;
      s.anyZero = s.anyZero || piece.packed < work.strip.bytes();
      std::memcpy(s.lineBits.data() + work.strip.firstByte() / 8, work.bits + slot * work.bitsSlot,
                  (work.strip.bytes() + 7) / 8);
    }
    s.lastValue = s.strips.back().pieces[slot].lastValue;
    appendBits(s.flagA, y * s.q, s.lineBits.data(), s.q);
  }
  if (to > from) {
    s.placed.store(to, std::memory_order_release);
    s.placed.notify_all();
  }
}

// Waits, spinning and then yielding, until every strip is past `lines` lines or `enough`
// of them; places what the strips are past. Returns the lines every strip is past.
std::size_t awaitStrips(Shared& s, std::size_t& placedLines, std::size_t enough) {
  for (int spin = 0;; ++spin) {
    const std::size_t lines = linesDone(s);
    if (lines > placedLines) {
      placeLines(s, placedLines, lines);
      placedLines = lines;
    }
    if (lines >= enough) return lines;
    if (spin < kSpins) {
      relaxWhileSpinning();
    } else {
      std::this_thread::yield();
    }
  }
}

// Reads the image data into the ring as far as the strips leave room, then waits for them
// to finish and places the last lines. Returns the lines read; notes a short line, whose
// units are taken until the first one whose bytes are missing.
std::size_t readAndPlace(ImageData& data, Shared& s) {
  const std::size_t width = s.geometry.paddedWidth;
  const std::size_t own = s.geometry.ownWidth;
  const std::size_t height = s.geometry.height;
  std::size_t placedLines = 0;
  std::size_t y = 0;
  while (y < height && !s.shortData) {
    const std::size_t last = std::min(y + kReadLines - y % kReadLines, height);
    // The slots of lines [y, last) hold lines a ring before, which strips need until they
    // are past the lines whose history rows those are.
    const std::size_t needed = last + kHistoryRows;
    if (needed > kRingLines) awaitStrips(s, placedLines, needed - kRingLines);
    auto* bytes = reinterpret_cast<unsigned char*>(s.lineRow(y));
    if (own == width) {
      // Lines without padded columns lie in the file as in the ring: one read.
      const std::size_t want = (last - y) * width;
      const std::size_t got = data.read(bytes, want);
      if (got < want) {
        s.shortLine = y + got / width;
        s.shortUnits = got % width / 2;
        s.shortData = true;
      }
      y = s.shortData ? s.shortLine + 1 : last;
    } else {
      for (; y < last; ++y) {
        bytes = reinterpret_cast<unsigned char*>(s.lineRow(y));
        const std::size_t got = data.read(bytes, own);
        std::fill(bytes + own, bytes + width, 0);  // the padded columns
        if (got < own) {
          s.shortLine = y;
          s.shortUnits = got / 2;
          s.shortData = true;
          ++y;
          break;
        }
      }
    }
    s.read.store(s.shortData ? y | kReadEnded : y, std::memory_order_release);
    s.read.notify_all();
  }
  s.read.store(y | kReadEnded, std::memory_order_release);
  s.read.notify_all();
  awaitStrips(s, placedLines, y);
  return y;
}

}  // namespace

std::size_t stripCount(const EncoderGeometry& geometry, unsigned threads) {
  if (threads < 2 || geometry.paddedWidth == 0) return 0;
  const std::size_t groups = geometry.paddedWidth / 2 / kStripUnitStep;
  return std::min<std::size_t>(threads - 1, std::max<std::size_t>(groups, 1));
}

bool encodeInStrips(ImageData& data, const EncoderGeometry& geometry, Console& console,
                    ImageStore& store, MagHeader& header, LineKernel kernel, unsigned threads) {
  const std::size_t count = stripCount(geometry, threads);
  if (count == 0) return false;
  Shared s(geometry, kernel);
  s.units = geometry.paddedWidth / 2;
  s.q = geometry.flagBytesPerLine();
  // The rings in one block from the page allocator: a few large pages instead of a page
  // fault for every few kilobytes.
  const auto aligned = [](std::size_t bytes) { return (bytes + 63) / 64 * 64; };
  const std::size_t ringBytes =
      aligned((kLeftUnits + kRingLines * s.units + 2 * kGroupUnits + s.units) * sizeof(Unit));
  s.lineStarts.assign(geometry.height, 0);
  s.lineBits.assign(s.q / 8 + 1 + kFlagSlack, 0);
  const std::size_t groups = (s.units + kStripUnitStep - 1) / kStripUnitStep;
  s.strips = std::vector<StripWork>(count);
  std::size_t arenaBytes = ringBytes;
  for (std::size_t k = 0; k < count; ++k) {
    StripWork& work = s.strips[k];
    work.strip.firstUnit = groups * k / count * kStripUnitStep;
    const std::size_t end = k + 1 == count ? s.units : groups * (k + 1) / count * kStripUnitStep;
    work.strip.units = end - work.strip.firstUnit;
    const std::size_t bytes = work.strip.bytes();
    // Slots of whole cache lines, so that every ring in the block begins on one.
    work.storedSlot = aligned(work.strip.units * sizeof(Unit) + kStoreSlack);
    work.packedSlot = aligned(bytes + kFlagSlack);
    work.bitsSlot = aligned(bytes / 8 + 1 + kFlagSlack);
    work.previousChoice.assign(work.strip.units + kGroupUnits, 0);
    work.raw.assign(bytes + kGroupUnits / 2, 0);
    work.above.assign(bytes, 0);
    arenaBytes += kRingLines * (work.storedSlot + work.packedSlot + work.bitsSlot) +
                  aligned(kRingLines * sizeof(Piece));
  }
  const Arena arena(arenaBytes);
  if (arena.start == nullptr) return false;
  unsigned char* at = arena.start;
  s.ring = reinterpret_cast<Unit*>(at);  // zero, as fresh pages are
  at += ringBytes;
  for (StripWork& work : s.strips) {
    work.pieces = reinterpret_cast<Piece*>(at);  // Piece is plain data: zero is a value
    at += aligned(kRingLines * sizeof(Piece));
    work.stored = at;
    at += kRingLines * work.storedSlot;
    work.packed = at;
    at += kRingLines * work.packedSlot;
    work.bits = at;
    at += kRingLines * work.bitsSlot;
  }
  s.packedAt.assign(kRingLines * count, 0);
  s.storedAt.assign(kRingLines * count, 0);
  s.flagA = store.flagA.data();
  s.flagB = store.flagB.data();
  // Every unit is stored at most once: the pixel data fit the room the store reserved.
  s.pixels = store.roomAhead().data();

  std::vector<std::thread> workers;
  try {
    for (std::size_t k = 0; k < count; ++k) workers.emplace_back([&s, k] { runStrip(s, k); });
  } catch (const std::system_error&) {
    s.start.store(-1, std::memory_order_release);
    s.start.notify_all();
    for (std::thread& worker : workers) worker.join();
    return false;
  }

  console.print("フラグＢを生成しています。\n");
  s.start.store(1, std::memory_order_release);
  s.start.notify_all();
  const std::size_t lines = readAndPlace(data, s);
  for (std::thread& worker : workers) worker.join();

  ProgressLines progress(console);
  for (std::size_t y = 0; y < lines; ++y) progress.add(y);
  progress.flush();
  store.commitUnits(s.storedTotal * sizeof(Unit));
  header.pixelDataSize = static_cast<std::uint32_t>(s.storedTotal * sizeof(Unit));
  if (s.shortData) throw Failure(Message::kImageDataEndedEarly);

  console.print("\nフラグＡを生成しています。\n");
  const std::size_t bitCount = geometry.flagBytes();
  // The byte behind the packed bytes, as the one-thread pass leaves it.
  if (s.lastValue == 0 && bitCount != 0) {
    s.flagB[s.packedTotal] = 0;
  } else if (s.anyZero) {
    s.flagB[s.packedTotal] = rawFlagAt(s.packedTotal, s.q, s.flagA, s.flagB, s.lineStarts, kernel);
  }
  header.flagBSize = static_cast<std::uint32_t>(s.packedTotal);
  store.flagACount = bitCount / 8;
  store.flagA[(bitCount + 7) / 8] = 0;
  return true;
}

}  // namespace veldrin
