#pragma once
// The three streams of one conversion held in memory, from encoding to writing: flag A,
// flag B and the pixel data, the last in chunks of 30000 bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/picture.h"
#include "platform/memory.h"

namespace veldrin {

/// A block of pixel chunks side by side, given back as a whole.
class ChunkBlock {
 public:
  /// Room for `chunks` chunks; nothing in `start()` when memory cannot be had.
  explicit ChunkBlock(std::size_t chunks);
  unsigned char* start() const { return block_.start(); }
  std::size_t chunks() const { return chunks_; }

 private:
  PageBlock block_;
  std::size_t chunks_ = 0;
};

/// The bytes of a flag buffer.
using StoreBytes = std::vector<unsigned char, ShortageAllocator<unsigned char>>;

/// The three streams from encoding to writing. The flag passes write the flag buffers
/// directly; the pixel data grow only through the store's own operations, which keep its
/// rule: a new chunk opens as soon as one is full, even if nothing more comes.
class ImageStore {
 public:
  /// Bytes in one pixel chunk. The pixel data grow by whole chunks.
  static constexpr std::size_t kChunkSize = 30000;

  StoreBytes flagA;            ///< flag A buffer: n + 2 bytes, zero-filled
  std::size_t flagACount = 0;  ///< completed flag A bytes
  /// The packed flag B bytes (flag A pass) and the byte behind them: 8n + 2 bytes, room for
  /// the raw flags, zero-filled, so no byte is left uninitialised; untouched room takes no
  /// memory. (The plain encoder holds the raw flags here and packs them in place.)
  StoreBytes flagB;

  /// Appends one unit to the pixel data. Throws Failure(kMemoryChunk) when a new chunk
  /// cannot be had.
  void appendUnit(unsigned char first, unsigned char second);
  /// Appends `count` bytes (whole units) to the pixel data; throws as appendUnit.
  void appendUnits(const unsigned char* from, std::size_t count);
  /// Where `count` bytes can be written straight into the current chunk, or nullptr when it
  /// has less room. Bytes written there count once passed to commitUnits.
  unsigned char* roomInChunk(std::size_t count);
  /// Takes `count` bytes written at roomInChunk or roomAhead (at most the room asked for)
  /// as appended, opening the chunks they fill; throws as appendUnit.
  void commitUnits(std::size_t count);
  /// The room from the end of the pixel data to the end of the block it lies in: chunks
  /// opened there lie side by side, so bytes written there count once passed to commitUnits.
  std::span<unsigned char> roomAhead();
  /// The pixel data: the chunks in order, each with the bytes it holds. The last one may be
  /// empty; there is no cap on their number.
  std::vector<std::span<const unsigned char>> chunks() const;

 private:
  friend ImageStore allocateImageStore(const PictureGeometry& geometry);
  // Opens the next chunk, from the last block's room, else from a block of `blockChunks`.
  void openChunk(std::size_t blockChunks);

  /// The pixel chunks in order, kChunkSize bytes each; the last one is the current one.
  std::vector<unsigned char*> chunkStart_;
  /// Where the chunks lie: blocks reserved for the largest pixel data the picture can give,
  /// so chunks are opened without an allocation each; untouched room takes no memory.
  std::vector<ChunkBlock> chunkBlocks_;
  std::size_t chunksUsed_ = 0;  // chunks taken from the last block
  std::size_t chunkFill_ = 0;   // bytes stored in the current chunk, 0 to kChunkSize
};

/// n = ((W + 31) / 32) x H of the flag buffer sizes, in a wide type: it never wraps.
std::size_t flagUnitCount(const PictureGeometry& geometry);

/// Allocates the flag A buffer (n + 2 bytes), the flag B buffer (8n + 2 bytes), both
/// zero-filled, and the first, empty pixel chunk. Throws Failure(kMemoryFlags) when a flag buffer
/// cannot be had and Failure(kMemoryChunk) when the chunk cannot.
ImageStore allocateImageStore(const PictureGeometry& geometry);

/// Frees every buffer of the store and leaves it empty.
void releaseImageStore(ImageStore& store);

}  // namespace veldrin
