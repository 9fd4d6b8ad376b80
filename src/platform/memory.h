#pragma once
// Memory for the large buffers of a conversion, straight from the system's page allocator.

#include <cstddef>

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

}  // namespace veldrin
