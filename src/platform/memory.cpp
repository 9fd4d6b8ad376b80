#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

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

}  // namespace

void* allocateZeroedPages(std::size_t size) noexcept {
  if (size == 0) size = 1;
  if (!mapped(size)) return std::calloc(size, 1);
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(block, size, MADV_HUGEPAGE);  // a hint; without it the block works all the same
#endif
  return block;
}

void* allocateZeroedSmallPages(std::size_t size) noexcept {
  if (size == 0) size = 1;
  if (!mapped(size)) return std::calloc(size, 1);
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
#ifdef MADV_NOHUGEPAGE
  ::madvise(block, size, MADV_NOHUGEPAGE);  // where the system would give huge pages anyway
#endif
  return block;
}

void useSmallPages(void* from, std::size_t size) noexcept {
#ifdef MADV_NOHUGEPAGE
  if (!kMapPages || size == 0) return;
  constexpr std::uintptr_t kPage = 4096;
  const auto start = (reinterpret_cast<std::uintptr_t>(from) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(from) + size) & ~(kPage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_NOHUGEPAGE);
#else
  (void)from;
  (void)size;
#endif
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

}  // namespace veldrin
