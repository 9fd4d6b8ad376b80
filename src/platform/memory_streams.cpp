/*
 * Reads from a borrowed span and writes into a growing vector, with short counts at the end of the
 * bytes or of the capacity.
 */
#include "platform/memory_streams.h"

#include <algorithm>
#include <cstring>

namespace veldrin {

std::size_t MemoryInput::read(void* into, std::size_t itemSize, std::size_t count) {
  if (itemSize == 0 || count == 0 || position_ >= bytes_.size()) return 0;
  const std::size_t available = bytes_.size() - static_cast<std::size_t>(position_);
  const std::size_t take = std::min(available, itemSize * count);
  std::memcpy(into, bytes_.data() + position_, take);
  position_ += take;
  return take / itemSize;
}

bool MemoryInput::seek(std::uint64_t offset) {
  // Any offset is accepted; past the end, the next read returns 0.
  position_ = offset;
  return true;
}

std::size_t MemoryInput::readAt(void* into, std::size_t count, std::uint64_t offset) {
  if (offset >= bytes_.size()) return 0;
  const auto at = static_cast<std::size_t>(offset);
  const std::size_t take = std::min(count, bytes_.size() - at);
  std::memcpy(into, bytes_.data() + at, take);
  return take;
}

std::size_t MemoryOutput::write(const void* from, std::size_t count) {
  if (failed_) return 0;
  const auto* in = static_cast<const unsigned char*>(from);
  const std::size_t room = capacity_ - bytes_.size();
  const std::size_t take = std::min(room, count);
  bytes_.insert(bytes_.end(), in, in + take);
  // Failure sticks: with capacity 10 and 8 bytes held, writing 5 stores 2, and later writes store
  // nothing. Filling the capacity exactly is no failure.
  if (take < count) failed_ = true;
  return take;
}

int MemoryOutput::putChar(int byte) {
  const auto value = static_cast<unsigned char>(byte);
  // The byte comes back as 0 to 255, so 0xFF stays distinct from the -1 of a failure.
  return write(&value, 1) == 1 ? value : -1;
}

}  // namespace veldrin
