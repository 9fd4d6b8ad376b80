#pragma once
// The three streams of one conversion held in memory, from encoding to writing: flag A,
// flag B and the pixel data, the last in chunks of 30000 bytes.

#include <cstddef>
#include <memory>
#include <vector>

#include "tiff/image_info.h"

namespace veldrin {

struct ImageStore {
  /// Bytes in one pixel chunk. The pixel data grow by whole chunks.
  static constexpr std::size_t kChunkSize = 30000;

  std::vector<unsigned char> flagA;  ///< flag A buffer: n + 2 bytes, zero-filled
  std::size_t flagACount = 0;        ///< completed flag A bytes
  std::vector<unsigned char> flagB;  ///< raw flags, then packed flag B: 8n + 2 bytes, zero-filled
  std::vector<std::unique_ptr<unsigned char[]>> chunkStart;  ///< the pixel chunks in order
  std::size_t chunkIndex = 0;        ///< index of the current (last) chunk
  std::size_t chunkFill = 0;         ///< bytes stored in the current chunk, 0 to 30000
};

/// n = ((W + 31) / 32) x H of the flag buffer sizes, in a wide type: it never wraps.
std::size_t flagUnitCount(const ImageInfo& info);

/// Allocates the flag A buffer (n + 2 bytes), the flag B buffer (8n + 2 bytes) and chunk 0.
/// Throws Failure(kMemoryFlags) or Failure(kMemoryChunk) when memory cannot be had.
ImageStore allocateImageStore(const ImageInfo& info);

/// Opens the next pixel chunk. Throws Failure(kMemoryChunk) when memory cannot be had.
void addPixelChunk(ImageStore& store);

/// Frees every buffer of the store.
void releaseImageStore(ImageStore& store);

}  // namespace veldrin
