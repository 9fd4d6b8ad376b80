/*
 * Opens an input as a descriptor and hands out its bytes either as a read-only mapping or by reads
 * appended to a vector. open() settles once whether the input is a stream and how large it is;
 * mapWhole() relies on both, while readUpTo() needs only the descriptor. Moves transfer the
 * descriptor and the mapping, so that one object alone releases them.
 */
#include "platform/file_kind.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/io_loops.h"

namespace veldrin {
namespace {

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

}  // namespace

const char* describeKind(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular:
      return "a regular file";
    case FileKind::kFolder:
      return "a folder";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kCharacterDevice:
    case FileKind::kBlockDevice:
      return "a device";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kOther:
      break;
  }
  return "not a regular file";
}

bool ReadableInput::open(const std::string& path, ReadableInput& input, Problem& problem) {
  // Lets go of whatever `input` held before, so a failed open leaves it empty.
  input = ReadableInput();
  struct stat info {};
  if (path == "-") {
    if (::fstat(STDIN_FILENO, &info) != 0) {
      problem = Problem{errno, FileKind::kOther};
      return false;
    }
    input.fd_ = STDIN_FILENO;
    // Standard input redirected from a regular file has a size and can be mapped; a pipe cannot.
    // owned_ stays false, which keeps release() from closing descriptor 0.
    input.stream_ = !S_ISREG(info.st_mode);
    if (!input.stream_) input.size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
  }
  const int fd = openWithoutWaiting(path, O_RDONLY);
  if (fd < 0) {
    problem = Problem{errno, FileKind::kOther};
    return false;
  }
  // Asks the open descriptor, not the name, so the kind belongs to the file really opened.
  if (::fstat(fd, &info) != 0) {
    // Saved before close(), which may change errno.
    problem = Problem{errno, FileKind::kOther};
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = Problem{0, kindOf(info.st_mode)};
    ::close(fd);
    return false;
  }
  input.fd_ = fd;
  input.owned_ = true;
  input.size_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

// The moved-from object keeps its old size_, but its descriptor of -1 makes mapWhole() refuse it.
ReadableInput::ReadableInput(ReadableInput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      owned_(std::exchange(other.owned_, false)),
      stream_(other.stream_),
      size_(other.size_) {}

ReadableInput& ReadableInput::operator=(ReadableInput&& other) noexcept {
  if (this != &other) {
    // Must run before size_ is overwritten, as the old mapping is unmapped with the old length.
    release();
    fd_ = std::exchange(other.fd_, -1);
    mapped_ = std::exchange(other.mapped_, nullptr);
    owned_ = std::exchange(other.owned_, false);
    stream_ = other.stream_;
    size_ = other.size_;
  }
  return *this;
}

ReadableInput::~ReadableInput() { release(); }

void ReadableInput::release() noexcept {
  if (mapped_ != nullptr) ::munmap(mapped_, static_cast<std::size_t>(size_));
  mapped_ = nullptr;
  if (owned_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owned_ = false;
}

bool ReadableInput::mapWhole(std::span<const unsigned char>& bytes) {
  bytes = {};
  if (stream_ || fd_ < 0) {
    errno = EINVAL;
    return false;
  }
  // mmap rejects a length of zero, so an empty file succeeds here with an empty span.
  if (size_ == 0) return true;
  if (mapped_ == nullptr) {
    // Filled at once: a page fault for each page of a large file costs more than the read.
    void* at = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ,
                      MAP_PRIVATE | MAP_POPULATE, fd_, 0);
    if (at == MAP_FAILED) return false;
    mapped_ = at;
  }
  bytes = {static_cast<const unsigned char*>(mapped_), static_cast<std::size_t>(size_)};
  return true;
}

bool ReadableInput::readUpTo(std::vector<unsigned char>& bytes, std::size_t want) {
  while (bytes.size() < want) {
    // Fixed steps: the vector's own growth keeps the copies few, and a short input never
    // costs the memory of the bound.
    const std::size_t step = std::min<std::size_t>(want - bytes.size(), 1 << 20);
    // For 2,500,000 bytes into an empty vector, full reads take steps of 1,048,576, 1,048,576 and
    // 402,848.
    const std::size_t at = bytes.size();
    bytes.resize(at + step);
    const ssize_t got = ::read(fd_, bytes.data() + at, step);
    if (got < 0) {
      // Drops the room added for this read, so a retry or a failure leaves only bytes really read.
      bytes.resize(at);
      if (errno == EINTR) continue;
      return false;
    }
    bytes.resize(at + static_cast<std::size_t>(got));
    // The end of the input is a success too: callers must check the vector's size to notice fewer
    // than `want` bytes.
    if (got == 0) return true;
  }
  return true;
}

}  // namespace veldrin
