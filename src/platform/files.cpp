#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace veldrin {
namespace {

constexpr std::size_t kReadBufferSize = 1 << 16;

// read() until `size` bytes or the end of the file; returns the bytes read.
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

bool writeFully(int fd, const unsigned char* from, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, from + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// ---- InputFile

InputFile::InputFile(int fd) : fd_(fd), buffer_(kReadBufferSize) {}

std::optional<InputFile> InputFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // a folder is no file to read
    ::close(fd);
    return std::nullopt;
  }
  return InputFile(fd);
}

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

std::optional<FileIdentity> InputFile::identity() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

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
      end_ = readFully(fd_, buffer_.data(), buffer_.size());
      begin_ = std::min(rest, end_);
      std::memcpy(out + done, buffer_.data(), begin_);
      done += begin_;
    }
  }
  return done / itemSize;
}

bool InputFile::seek(std::uint64_t offset) {
  if (fd_ < 0) return false;
  begin_ = end_ = 0;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

// ---- OutputFile

OutputFile::OutputFile(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

std::optional<OutputFile> OutputFile::create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), failed_(other.failed_), buffer_(std::move(other.buffer_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    failed_ = other.failed_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::passOn() {
  if (!failed_ && !buffer_.empty() && !writeFully(fd_, buffer_.data(), buffer_.size())) {
    failed_ = true;
  }
  buffer_.clear();
  return !failed_;
}

std::size_t OutputFile::write(const void* from, std::size_t count) {
  if (fd_ < 0 || failed_) return 0;
  const auto* in = static_cast<const unsigned char*>(from);
  std::size_t done = 0;
  while (done < count) {
    if (buffer_.size() == kBufferSize && !passOn()) return done;
    if (buffer_.empty() && count - done >= kBufferSize) {
      // Whole buffers' worth go straight to the file, as the buffer would pass them on.
      const std::size_t whole = (count - done) / kBufferSize * kBufferSize;
      if (!writeFully(fd_, in + done, whole)) {
        failed_ = true;
        return done;
      }
      done += whole;
      continue;
    }
    const std::size_t take = std::min(count - done, kBufferSize - buffer_.size());
    buffer_.insert(buffer_.end(), in + done, in + done + take);
    done += take;
  }
  return done;
}

int OutputFile::putChar(int byte) {
  const auto value = static_cast<unsigned char>(byte);
  return write(&value, 1) == 1 ? value : -1;
}

bool OutputFile::close() {
  if (fd_ < 0) return !failed_;
  passOn();
  if (::close(std::exchange(fd_, -1)) != 0) failed_ = true;
  return !failed_;
}

// ---- memory streams

std::size_t MemoryInput::read(void* into, std::size_t itemSize, std::size_t count) {
  if (itemSize == 0 || count == 0 || position_ >= bytes_.size()) return 0;
  const std::size_t available = bytes_.size() - static_cast<std::size_t>(position_);
  const std::size_t take = std::min(available, itemSize * count);
  std::memcpy(into, bytes_.data() + position_, take);
  position_ += take;
  return take / itemSize;
}

bool MemoryInput::seek(std::uint64_t offset) {
  position_ = offset;
  return true;
}

std::size_t MemoryOutput::write(const void* from, std::size_t count) {
  if (failed_) return 0;
  const auto* in = static_cast<const unsigned char*>(from);
  const std::size_t room = capacity_ - bytes_.size();
  const std::size_t take = std::min(room, count);
  bytes_.insert(bytes_.end(), in, in + take);
  if (take < count) failed_ = true;
  return take;
}

int MemoryOutput::putChar(int byte) {
  const auto value = static_cast<unsigned char>(byte);
  return write(&value, 1) == 1 ? value : -1;
}

}  // namespace veldrin
