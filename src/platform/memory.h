#pragma once
// Memory for the large buffers of a conversion, straight from the system's page allocator,
// and the RAII block and allocator the encoder holds them in.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace veldrin {

/// Below this size a block comes from the ordinary heap.
inline constexpr std::size_t kLargeBlockSize = std::size_t{1} << 20;

/// A zero-filled block of `size` bytes, or nullptr when memory cannot be had. Large blocks
/// are mapped with transparent huge pages asked for: a picture of tens of megabytes then
/// costs tens of page faults instead of thousands, which is most of what touching fresh
/// memory costs. Pages that are never touched take no memory.
void* allocateZeroedPages(std::size_t size) noexcept;
/// allocateZeroedPages with small pages only: for a block of which only parts here and
/// there are touched, where a huge page would take memory for the whole of it.
void* allocateZeroedSmallPages(std::size_t size) noexcept;

/// Asks for small pages in [from, from + size) of a block from allocateZeroedPages, where
/// the block is likely to be touched only in part: whole pages inside the range only.
void useSmallPages(void* from, std::size_t size) noexcept;
/// Gives back a block from allocateZeroedPages or allocateZeroedSmallPages with the same size.
void releaseZeroedPages(void* block, std::size_t size) noexcept;

/// Lets the threads of a process share at most `arenas` heaps of the ordinary allocator,
/// for a process whose many threads each take and give back a picture's buffers: memory one
/// thread gave back is then taken again by the others rather than kept in a heap of its own.
/// Call before those threads start; nothing where the allocator has no such setting.
void shareHeaps(int arenas) noexcept;
/// Maps every block of the ordinary allocator of at least `bytes` from the system and gives
/// it back when freed; the heaps give back the memory free at their top. (By default the
/// allocator raises that size to the largest block given back, and keeps such blocks and
/// more of its heaps.) Nothing where the allocator has no such setting.
void mapBlocksFrom(std::size_t bytes) noexcept;

/// Allocates from the page allocator of the platform layer (huge pages for large blocks,
/// zero-filled) and reports a shortage as std::bad_alloc itself. A checking allocator (the
/// sanitizer build) ends the process when a throwing new fails; this way a shortage reaches
/// the run's message both with and without it.
template <class T>
struct ShortageAllocator {
  using value_type = T;
  ShortageAllocator() = default;
  template <class U>
  ShortageAllocator(const ShortageAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* block = allocateZeroedPages(count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) noexcept {
    releaseZeroedPages(block, count * sizeof(T));
  }
  /// Elements made without a value are left as the pages gave them: zero already, and so
  /// untouched until written.
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ShortageAllocator<U>&) const noexcept {
    return true;
  }
};

/// A zero-filled block of bytes from the page allocator, given back as a whole.
class PageBlock {
 public:
  /// `bytes` bytes; nothing in `start()` when memory cannot be had. With `smallPages`,
  /// only the pages touched take memory, a few kilobytes at a time.
  explicit PageBlock(std::size_t bytes, bool smallPages = false);
  PageBlock(PageBlock&& other) noexcept;
  PageBlock& operator=(PageBlock&& other) noexcept;
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  ~PageBlock();
  unsigned char* start() const { return start_; }

 private:
  unsigned char* start_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace veldrin
