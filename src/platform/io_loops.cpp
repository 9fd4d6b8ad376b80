#include "platform/io_loops.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace veldrin {

std::size_t readFully(int fd, unsigned char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, into + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Larger writes make the system take its cache in pieces of up to 2 MiB, which on a
// virtual machine are often memory the host must give back first (doc/performance.md).
const std::size_t kLargestWrite = std::size_t{1} << 20;

bool writeFully(int fd, const unsigned char* from, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, from + done, std::min(size - done, kLargestWrite));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeFully(int fd, std::vector<iovec>& pieces) {
  std::size_t at = 0;
  while (at < pieces.size()) {
    std::size_t count = 0;
    std::size_t bytes = 0;
    while (at + count < pieces.size() && count < IOV_MAX && bytes < kLargestWrite) {
      bytes += pieces[at + count++].iov_len;
    }
    // The last piece of this call is cut to the limit for the call alone.
    const std::size_t over = bytes > kLargestWrite ? bytes - kLargestWrite : 0;
    iovec& last = pieces[at + count - 1];
    last.iov_len -= over;
    const ssize_t n = ::writev(fd, pieces.data() + at, static_cast<int>(count));
    last.iov_len += over;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto left = static_cast<std::size_t>(n);
    while (at < pieces.size() && left >= pieces[at].iov_len) left -= pieces[at++].iov_len;
    if (left != 0) {
      pieces[at].iov_base = static_cast<unsigned char*>(pieces[at].iov_base) + left;
      pieces[at].iov_len -= left;
    }
  }
  return true;
}

void appendPiece(std::vector<iovec>& pieces, const unsigned char* from, std::size_t count) {
  if (!pieces.empty()) {
    iovec& last = pieces.back();
    if (static_cast<const unsigned char*>(last.iov_base) + last.iov_len == from) {
      last.iov_len += count;
      return;
    }
  }
  pieces.push_back(iovec{const_cast<unsigned char*>(from), count});
}

// Opening without O_NONBLOCK would wait for the other end of a FIFO; once open, the
// descriptor blocks again like any file.
int openWithoutWaiting(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace veldrin
