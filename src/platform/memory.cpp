#include "platform/memory.h"

#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace veldrin {
namespace {

// Under the address sanitizer the blocks come from its own heap, so that it still sees
// every access beyond a buffer's end.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapPages = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapPages = false;
#else
constexpr bool kMapPages = true;
#endif
#else
constexpr bool kMapPages = true;
#endif

bool mapped(std::size_t size) { return kMapPages && size >= kLargeBlockSize; }

// The page sizes a block can ask for (a hint: the block works all the same without it).
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
constexpr int kHugePages = MADV_HUGEPAGE;
constexpr int kSmallPages = MADV_NOHUGEPAGE;  // where the system would give huge ones anyway
#else
constexpr int kHugePages = 0;
constexpr int kSmallPages = 0;
#endif

// A fresh mapping of `size` bytes asking for pages of one size, or the heap's for a small
// block.
void* mapZeroed(std::size_t size, int pages) noexcept {
  if (size == 0) size = 1;
  if (!mapped(size)) return std::calloc(size, 1);
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  if (pages != 0) ::madvise(block, size, pages);
  return block;
}

}  // namespace

void* allocateZeroedPages(std::size_t size) noexcept { return mapZeroed(size, kHugePages); }

void* allocateZeroedSmallPages(std::size_t size) noexcept { return mapZeroed(size, kSmallPages); }

void useSmallPages(void* from, std::size_t size) noexcept {
  if (!kMapPages || size == 0 || kSmallPages == 0) return;
  constexpr std::uintptr_t kPage = 4096;
  const auto start = (reinterpret_cast<std::uintptr_t>(from) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(from) + size) & ~(kPage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, kSmallPages);
}

void releaseZeroedPages(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size == 0) size = 1;
  if (mapped(size)) {
    ::munmap(block, size);
  } else {
    std::free(block);
  }
}

PageBlock::PageBlock(std::size_t bytes, bool smallPages)
    : start_(static_cast<unsigned char*>(smallPages ? allocateZeroedSmallPages(bytes)
                                                    : allocateZeroedPages(bytes))),
      bytes_(start_ != nullptr ? bytes : 0) {}

PageBlock::PageBlock(PageBlock&& other) noexcept
    : start_(std::exchange(other.start_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
  if (this != &other) {
    releaseZeroedPages(start_, bytes_);
    start_ = std::exchange(other.start_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

PageBlock::~PageBlock() { releaseZeroedPages(start_, bytes_); }

void shareHeaps(int arenas) noexcept {
#ifdef __GLIBC__
  ::mallopt(M_ARENA_MAX, arenas);
#else
  (void)arenas;
#endif
}

void mapBlocksFrom(std::size_t bytes) noexcept {
#ifdef __GLIBC__
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)));
#else
  (void)bytes;
#endif
}

}  // namespace veldrin
