/*
 * Serves sequential reads from a 64 KiB buffer, while positioned reads go around it. The bytes
 * between begin_ and end_ are fetched but not yet handed out, so the descriptor's own offset runs
 * ahead of the caller's place by that much. Sequential reads drain them before asking the system
 * for more, and a seek drops them. Once close() or a move has taken the descriptor, reads return 0
 * and seeks fail.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/io_loops.h"

namespace veldrin {
namespace {

constexpr std::size_t kReadBufferSize = 1 << 16;

}  // namespace

InputFile::InputFile(int fd) : fd_(fd), buffer_(kReadBufferSize) {}

std::optional<InputFile> InputFile::open(const std::string& path, OpenFailure* failure) {
  OpenFailure ignored;
  OpenFailure& why = failure != nullptr ? *failure : ignored;
  why = OpenFailure::kCannotOpen;
  const int fd = openWithoutWaiting(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // a folder is no file to read
    ::close(fd);
    return std::nullopt;
  }
  // Asking for the current offset moves nothing, yet it fails on a pipe or socket.
  if (::lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(-1)) {
    why = OpenFailure::kNotPositionable;
    ::close(fd);
    return std::nullopt;
  }
  return InputFile(fd);
}

// The source keeps its old begin_ and end_, but read() checks fd_ before it uses them.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    begin_ = other.begin_;
    end_ = other.end_;
  }
  return *this;
}

InputFile::~InputFile() { close(); }

bool InputFile::close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(std::exchange(fd_, -1)) == 0;
  return ok;
}

std::optional<FileIdentity> InputFile::identity() const { return identityOfDescriptor(fd_); }

std::size_t InputFile::read(void* into, std::size_t itemSize, std::size_t count) {
  if (itemSize == 0 || count == 0 || fd_ < 0) return 0;
  auto* out = static_cast<unsigned char*>(into);
  const std::size_t wanted = itemSize * count;
  std::size_t done = std::min(wanted, end_ - begin_);
  std::memcpy(out, buffer_.data() + begin_, done);
  begin_ += done;
  if (done < wanted) {
    const std::size_t rest = wanted - done;
    if (rest >= buffer_.size()) {
      done += readFully(fd_, out + done, rest);  // large reads go straight to the caller
    } else {
      // With 100 bytes buffered and 300 wanted, 200 remain: after the refill begin_ becomes 200,
      // or end_ if the file ran out sooner.
      end_ = readFully(fd_, buffer_.data(), buffer_.size());
      begin_ = std::min(rest, end_);
      std::memcpy(out + done, buffer_.data(), begin_);
      done += begin_;
    }
  }
  // A partial last item is consumed but not counted: 10 bytes left, read as 4-byte items, give 2.
  return done / itemSize;
}

bool InputFile::seek(std::uint64_t offset) {
  if (fd_ < 0) return false;
  begin_ = end_ = 0;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

std::size_t InputFile::readAt(void* into, std::size_t count, std::uint64_t offset) {
  auto* out = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (fd_ >= 0 && done < count) {
    // pread leaves the descriptor's offset alone, so this disturbs neither read() nor other
    // threads here.
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace veldrin
