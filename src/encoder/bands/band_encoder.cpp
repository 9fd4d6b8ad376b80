#include "encoder/bands/band_encoder.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "encoder/bands/band.h"
#include "encoder/bands/band_scheduler.h"
#include "encoder/copy_search.h"
#include "encoder/flag_a_kernel.h"
#include "encoder/progress_lines.h"
#include "platform/memory.h"

// The stages of encodeInBands: the memory, the bands made at the start, the threads, the
// bands in picture order, the bands encoded again where their start was not the band
// above's end, the pieces for the writer, and the output put together.

namespace veldrin {
namespace {

using bands::Band;
using bands::BandWork;
using bands::kChunkBytes;

// Where the bands write: the stored units in chunks of one block, in huge pages where the
// system has them (every unit is stored at most once, and a band leaves less than a line's
// room unused in each chunk but its last); line y's packed bytes from q * y on in a block
// of their own, in small pages, as a band mostly fills only the front of its lines' part,
// with the byte behind the packed bytes after them. Untouched room takes no memory.
struct BandMemory {
  PageBlock stored;
  PageBlock packed;
  std::size_t chunks = 0;
  std::vector<Band> bands;  // room for the bands made at the start and those split off
};

std::optional<BandMemory> reserveMemory(const EncoderGeometry& geometry, std::size_t most) {
  const std::size_t width = geometry.paddedWidth;
  const std::size_t height = geometry.height;
  const std::size_t chunks = width * height / (kChunkBytes - width - kStoreSlack) + most + 1;
  BandMemory memory{PageBlock(chunks * kChunkBytes),
                    PageBlock(geometry.flagBytesPerLine() * height + 1, true),
                    chunks,
                    {}};
  if (memory.stored.start() == nullptr || memory.packed.start() == nullptr) return std::nullopt;
  // Beyond the picture's own bytes (the room the bands leave in their chunks) the block is
  // used only in part, and a huge page there would take memory for all of it.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t huge = width * height / kHugePage * kHugePage;
  useSmallPages(memory.stored.start() + huge, chunks * kChunkBytes - huge);
  try {
    memory.bands = std::vector<Band>(most);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return memory;
}

bool makeStartingBands(BandWork& work, std::size_t count) {
  const std::size_t height = work.geometry.height;
  try {
    for (std::size_t b = 0; b < count; ++b) {
      makeBand(work, work.bands[b], height * b / count, height * (b + 1) / count);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  work.made.store(count, std::memory_order_release);
  return true;
}

// The calling thread starts the others itself, then takes bands with them: a tree of
// threads starting threads adds up the waits for a processor along each branch.
void runThreads(BandWork& work, unsigned threads) {
  std::vector<std::thread> others;
  try {
    others.reserve(threads - 1);
    for (unsigned w = 1; w < threads; ++w) others.emplace_back([&work] { takeBands(work); });
  } catch (const std::system_error&) {
    // Fewer threads take the bands.
  } catch (const std::bad_alloc&) {
    // Likewise.
  }
  takeBands(work);
  for (std::thread& other : others) other.join();
}

// The bands in picture order; nothing unless they cover it, every line read.
std::optional<std::vector<Band*>> bandsInOrder(BandWork& work) {
  std::vector<Band*> order;
  try {
    order.reserve(work.bands.size());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  for (std::size_t b = 0; b < std::min(work.made.load(), work.bands.size()); ++b) {
    Band& band = work.bands[b];
    if (!band.whole) return std::nullopt;
    // A band taken for a split whose memory could not be had holds no lines.
    if (band.last > band.first) order.push_back(&band);
  }
  std::sort(order.begin(), order.end(),
            [](const Band* a, const Band* b) { return a->first < b->first; });
  for (std::size_t b = 0; b < order.size(); ++b) {
    if (order[b]->first != (b == 0 ? 0 : order[b - 1]->last)) return std::nullopt;
  }
  if (order.empty() || order.back()->last != work.geometry.height) return std::nullopt;
  return order;
}

// A band that did not start from what the band above ended with is encoded again from
// there, the bands in order, so that the band above is final by then.
bool settleStarts(const BandWork& work, const std::vector<Band*>& order) {
  for (std::size_t b = 1; b < order.size(); ++b) {
    Band& band = *order[b];
    const Band& above = *order[b - 1];
    if (band.startChoice != above.endChoice || band.startRaw != above.endRaw) {
      runBandOrNot(work, band, above.endChoice.data(), above.endRaw.data());
      if (!band.whole) return false;
    }
  }
  return true;
}

// The bands' pieces in order, and what the byte behind the packed bytes needs.
struct Pieces {
  std::vector<std::span<const unsigned char>> flagB;
  std::vector<std::span<const unsigned char>> pixelData;
  std::size_t packedBytes = 0;
  std::size_t storedBytes = 0;
  bool anyZero = false;
  std::vector<const unsigned char*> packedLines;  // where each line's packed bytes begin
};

std::optional<Pieces> gatherPieces(const std::vector<Band*>& order) {
  Pieces pieces;
  try {
    for (const Band* band : order) {
      pieces.flagB.emplace_back(band->packed, band->packedBytes);
      pieces.pixelData.insert(pieces.pixelData.end(), band->stored.begin(), band->stored.end());
      pieces.packedBytes += band->packedBytes;
      pieces.storedBytes += band->storedBytes;
      pieces.anyZero = pieces.anyZero || band->anyZero;
    }
    if (order.back()->lastValue != 0 && pieces.anyZero) {
      for (const Band* band : order) {
        for (const std::size_t start : band->lineStarts) {
          pieces.packedLines.push_back(band->packed + start);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return pieces;
}

// The console lines of both passes, as the one thread prints them.
void printProgress(Console& console, std::size_t height) {
  console.print("フラグＢを生成しています。\n");
  ProgressLines progress(console);
  for (std::size_t y = 0; y < height; ++y) progress.add(y);
  progress.flush();
  console.print("\nフラグＡを生成しています。\n");
}

// Flag A whole, the header's counts, and the bands' pieces with the byte behind flag B.
void finishOutput(const BandWork& work, const std::vector<Band*>& order, Pieces pieces,
                  BandMemory& memory, ImageStore& store, MagHeader& header, BandOutput& out) {
  const std::size_t q = work.geometry.flagBytesPerLine();
  if (!work.bitsInPlace) {
    for (const Band* band : order) {
      appendBits(store.flagA.data(), band->first * q, band->bits, (band->last - band->first) * q);
    }
  }
  const std::size_t bitCount = work.geometry.flagBytes();
  store.flagACount = bitCount / 8;
  store.flagA[(bitCount + 7) / 8] = 0;
  // The byte behind the packed bytes, as the one-thread pass leaves it: 0 after a zero last
  // result, else the raw flag byte of that index where some result was 0, else 0.
  out.flagBBehind =
      pieces.packedLines.empty()
          ? 0
          : rawFlagAt(pieces.packedBytes, q, store.flagA.data(), pieces.packedLines, work.kernel);
  unsigned char* const behind = memory.packed.start() + q * work.geometry.height;
  *behind = out.flagBBehind;
  out.behind = behind;
  header.flagBSize = static_cast<std::uint32_t>(pieces.packedBytes);
  header.pixelDataSize = static_cast<std::uint32_t>(pieces.storedBytes);
  out.flagB = std::move(pieces.flagB);
  out.pixelData = std::move(pieces.pixelData);
  out.blocks.push_back(std::move(memory.packed));
  out.blocks.push_back(std::move(memory.stored));
}

}  // namespace

std::size_t bandCount(const EncoderGeometry& geometry, unsigned threads) {
  if (threads < 2 || geometry.paddedWidth == 0) return 0;
  return std::min<std::size_t>(threads, geometry.height / bands::kMinBandLines);
}

bool encodeInBands(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                   ImageStore& store, MagHeader& header, LineKernel kernel, unsigned threads,
                   BandOutput& out, std::size_t bandsAtStart) {
  const std::size_t count = bandsAtStart != 0 ? bandsAtStart : bandCount(geometry, threads);
  if (bandCount(geometry, threads) < 2 || geometry.ownWidth == 0 ||
      !lines.readsAnyLine(geometry.height, geometry.ownWidth)) {
    return false;
  }
  std::optional<BandMemory> memory = reserveMemory(geometry, count + 4 * std::size_t{threads});
  if (!memory) return false;
  bands::ChunkPool pool(memory->stored.start(), memory->chunks);
  BandWork work{geometry,
                kernel,
                lines,
                pool,
                memory->packed.start(),
                store.flagA.data(),
                geometry.flagBytesPerLine() % 8 == 0,
                memory->bands,
                count};
  if (!makeStartingBands(work, count)) return false;
  runThreads(work, threads);

  // From here the bands may have written flag A: giving up leaves it as it was, zero, for
  // the one thread.
  const auto giveUp = [&store] {
    std::fill(store.flagA.begin(), store.flagA.end(), 0);
    return false;
  };
  const std::optional<std::vector<Band*>> order = bandsInOrder(work);
  if (!order || !settleStarts(work, *order)) return giveUp();
  std::optional<Pieces> pieces = gatherPieces(*order);
  if (!pieces) return giveUp();
  try {
    out.blocks.reserve(2);
  } catch (const std::bad_alloc&) {
    return giveUp();
  }
  printProgress(console, geometry.height);
  finishOutput(work, *order, std::move(*pieces), *memory, store, header, out);
  return true;
}

}  // namespace veldrin
