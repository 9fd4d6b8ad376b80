/*
 * Moves bytes through descriptors 0 and 1, repeating system calls that a signal interrupts or that
 * transfer only part. Output gathers in a buffer that flush() hands to writeOut(), as write() does
 * directly with large blocks. The first output error sticks, and later writes are refused.
 */
#include "platform/standard_streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace veldrin {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;
// As files get it: a large write in pieces the system takes whole.
constexpr std::size_t kLargestWrite = std::size_t{1} << 20;

}  // namespace

std::size_t StandardInput::read(void* into, std::size_t itemSize, std::size_t count) {
  if (itemSize == 0 || count == 0) return 0;
  auto* to = static_cast<unsigned char*>(into);
  const std::size_t wanted = itemSize * count;
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = ::read(STDIN_FILENO, to + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A trailing partial item moves the position but is not counted: 10 bytes read with itemSize 4
  // return 2.
  position_ += done;
  return done / itemSize;
}

StandardOutput::StandardOutput() { buffer_.reserve(kBufferSize); }

StandardOutput::~StandardOutput() { flush(); }

bool StandardOutput::writeOut(const unsigned char* from, std::size_t count) {
  std::size_t done = 0;
  while (error_ == 0 && done < count) {
    const ssize_t n = ::write(STDOUT_FILENO, from + done, std::min(count - done, kLargestWrite));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 sets no errno, so EIO keeps error_ from staying 0.
      error_ = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return error_ == 0;
}

std::size_t StandardOutput::write(const void* from, std::size_t count) {
  if (error_ != 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(from);
  if (buffer_.size() + count <= kBufferSize) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return count;
  }
  // With 65,000 bytes held, 1,000 more would pass 65,536: the held bytes go out first, which keeps
  // the order.
  if (!flush()) return 0;
  if (count < kBufferSize) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return count;
  }
  return writeOut(bytes, count) ? count : 0;
}

int StandardOutput::putChar(int byte) {
  if (buffer_.size() == kBufferSize && !flush()) return -1;
  if (error_ != 0) return -1;
  buffer_.push_back(static_cast<unsigned char>(byte));
  return buffer_.back();
}

bool StandardOutput::flush() {
  const bool written = writeOut(buffer_.data(), buffer_.size());
  // Dropped even on failure; error_ keeps later flushes returning false.
  buffer_.clear();
  return written;
}

}  // namespace veldrin
