#include "encoder/image_store.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "driver/messages.h"

namespace veldrin {
namespace {

std::size_t nonNegative(std::int32_t value) { return static_cast<std::size_t>(std::max(value, 0)); }

// Chunks are written before they are read, so they need no clearing. Not a throwing new,
// for the reason given at ShortageAllocator.
std::unique_ptr<unsigned char[]> newChunk() {
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[ImageStore::kChunkSize]);
  if (!chunk) throw Failure(Message::kMemoryChunk);
  return chunk;
}

}  // namespace

std::size_t flagUnitCount(const ImageInfo& info) {
  // At most 64 x 65535 for the widths and heights the reader admits; size_t holds any
  // product of two 32-bit values divided by 32 as it is.
  return (nonNegative(info.paddedWidth) + 31) / 32 * nonNegative(info.height);
}

ImageStore allocateImageStore(const ImageInfo& info) {
  const std::size_t n = flagUnitCount(info);
  ImageStore store;
  try {
    store.flagA.assign(n + 2, 0);
    store.flagB.assign(8 * n + 2, 0);
  } catch (const std::bad_alloc&) {
    throw Failure(Message::kMemoryFlags);
  } catch (const std::length_error&) {  // beyond what a vector can ever hold: just as short
    throw Failure(Message::kMemoryFlags);
  }
  try {
    store.chunkStart.push_back(newChunk());
  } catch (const std::bad_alloc&) {
    throw Failure(Message::kMemoryChunk);
  }
  store.chunkIndex = 0;
  store.chunkFill = 0;
  return store;
}

void addPixelChunk(ImageStore& store) {
  try {
    // push_back leaves the table as it was when it cannot grow.
    store.chunkStart.push_back(newChunk());
  } catch (const std::bad_alloc&) {
    throw Failure(Message::kMemoryChunk);
  }
  store.chunkIndex = store.chunkStart.size() - 1;
  store.chunkFill = 0;
}

void releaseImageStore(ImageStore& store) { store = ImageStore{}; }

}  // namespace veldrin
