#include "encoder/image_store.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "driver/messages.h"

namespace veldrin {
namespace {

std::size_t nonNegative(std::int32_t value) { return static_cast<std::size_t>(std::max(value, 0)); }

// Opens one more chunk: the next room of the last block, else a block of its own.
void openChunk(ImageStore& store, std::size_t blockChunks) {
  if (store.chunkBlocks.empty() || store.chunksUsed == store.chunkBlocks.back().chunks()) {
    ChunkBlock block(blockChunks);
    if (block.start() == nullptr) throw Failure(Message::kMemoryChunk);
    store.chunkBlocks.push_back(std::move(block));
    store.chunksUsed = 0;
  }
  unsigned char* const chunk =
      store.chunkBlocks.back().start() + store.chunksUsed * ImageStore::kChunkSize;
  store.chunkStart.push_back(chunk);
  ++store.chunksUsed;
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
    // Fresh blocks from the page allocator read as zero: resizing writes nothing.
    store.flagA.resize(n + 2);
    store.flagB.resize(8 * n + 2);
  } catch (const std::bad_alloc&) {
    throw Failure(Message::kMemoryFlags);
  } catch (const std::length_error&) {  // beyond what a vector can ever hold: just as short
    throw Failure(Message::kMemoryFlags);
  }
  // Every unit is stored at most once, so the pixel data never pass W x H bytes; one more
  // chunk takes the empty one opened after a full chunk.
  const std::size_t most = nonNegative(info.paddedWidth) * nonNegative(info.height);
  try {
    openChunk(store, most / ImageStore::kChunkSize + 1);
  } catch (const std::bad_alloc&) {
    throw Failure(Message::kMemoryChunk);
  }
  store.chunkIndex = 0;
  store.chunkFill = 0;
  return store;
}

void addPixelChunk(ImageStore& store) {
  try {
    openChunk(store, 1);
  } catch (const std::bad_alloc&) {
    throw Failure(Message::kMemoryChunk);
  }
  store.chunkIndex = store.chunkStart.size() - 1;
  store.chunkFill = 0;
}

void releaseImageStore(ImageStore& store) { store = ImageStore{}; }

ChunkBlock::ChunkBlock(std::size_t chunks)
    : start_(static_cast<unsigned char*>(allocateZeroedPages(chunks * ImageStore::kChunkSize))),
      chunks_(start_ != nullptr ? chunks : 0) {}

ChunkBlock::ChunkBlock(ChunkBlock&& other) noexcept
    : start_(std::exchange(other.start_, nullptr)), chunks_(std::exchange(other.chunks_, 0)) {}

ChunkBlock& ChunkBlock::operator=(ChunkBlock&& other) noexcept {
  if (this != &other) {
    releaseZeroedPages(start_, chunks_ * ImageStore::kChunkSize);
    start_ = std::exchange(other.start_, nullptr);
    chunks_ = std::exchange(other.chunks_, 0);
  }
  return *this;
}

ChunkBlock::~ChunkBlock() { releaseZeroedPages(start_, chunks_ * ImageStore::kChunkSize); }

}  // namespace veldrin
