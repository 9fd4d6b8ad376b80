#include "encoder/image_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/messages.h"

namespace veldrin {
std::size_t flagUnitCount(const PictureGeometry& geometry) {
  // At most 64 x 65535 for the widths and heights the reader admits; size_t holds any
  // product of two 32-bit values divided by 32 as it is.
  return (geometry.paddedWidth + 31) / 32 * geometry.height;
}

ImageStore allocateImageStore(const PictureGeometry& geometry) {
  const std::size_t n = flagUnitCount(geometry);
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
  const std::size_t most = geometry.paddedWidth * geometry.height;
  store.openChunk(most / ImageStore::kChunkSize + 1);
  return store;
}

void ImageStore::openChunk(std::size_t blockChunks) {
  try {
    if (chunkBlocks_.empty() || chunksUsed_ == chunkBlocks_.back().chunks()) {
      ChunkBlock block(blockChunks);
      if (block.start() == nullptr) throw Failure(Message::kMemoryChunk);
      chunkBlocks_.push_back(std::move(block));
      chunksUsed_ = 0;
    }
    chunkStart_.push_back(chunkBlocks_.back().start() + chunksUsed_ * kChunkSize);
  } catch (const std::bad_alloc&) {
    throw Failure(Message::kMemoryChunk);
  }
  ++chunksUsed_;
  chunkFill_ = 0;
}

void ImageStore::appendUnit(unsigned char first, unsigned char second) {
  unsigned char* const chunk = chunkStart_.back();
  chunk[chunkFill_] = first;
  chunk[chunkFill_ + 1] = second;
  commitUnits(2);
}

void ImageStore::appendUnits(const unsigned char* from, std::size_t count) {
  while (count != 0) {
    const std::size_t take = std::min(count, kChunkSize - chunkFill_);
    std::memcpy(chunkStart_.back() + chunkFill_, from, take);
    from += take;
    count -= take;
    commitUnits(take);
  }
}

unsigned char* ImageStore::roomInChunk(std::size_t count) {
  return kChunkSize - chunkFill_ >= count ? chunkStart_.back() + chunkFill_ : nullptr;
}

void ImageStore::commitUnits(std::size_t count) {
  do {
    const std::size_t take = std::min(count, kChunkSize - chunkFill_);
    chunkFill_ += take;
    count -= take;
    if (chunkFill_ >= kChunkSize) openChunk(1);
  } while (count != 0);
}

std::span<unsigned char> ImageStore::roomAhead() {
  const std::size_t chunksLeft = chunkBlocks_.back().chunks() - chunksUsed_;
  return {chunkStart_.back() + chunkFill_, chunksLeft * kChunkSize + (kChunkSize - chunkFill_)};
}

std::vector<std::span<const unsigned char>> ImageStore::chunks() const {
  std::vector<std::span<const unsigned char>> pieces;
  pieces.reserve(chunkStart_.size());
  for (std::size_t i = 0; i < chunkStart_.size(); ++i) {
    pieces.emplace_back(chunkStart_[i], i + 1 < chunkStart_.size() ? kChunkSize : chunkFill_);
  }
  return pieces;
}

void releaseImageStore(ImageStore& store) { store = ImageStore{}; }

ChunkBlock::ChunkBlock(std::size_t chunks)
    : block_(chunks * ImageStore::kChunkSize), chunks_(block_.start() != nullptr ? chunks : 0) {}

}  // namespace veldrin
