#include "platform/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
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

// The most one write() or writev() hands the file at once. For a larger write the kernel
// takes its cache in pieces of up to 2 MiB, and on a virtual machine whose host takes
// back free memory such pieces are probably memory the host must give again: writing
// 16 MiB in writes of 2, 4 or 16 MiB took over 10 ms (up to 55) instead of 5 in 2 to 24
// runs of a hundred, in writes of 1 MiB in none, at the same speed otherwise.
constexpr std::size_t kLargestWrite = std::size_t{1} << 20;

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

// writev() until every piece is written, at most kLargestWrite bytes a call; false on a
// failure. Moves along `pieces`.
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

// Appends bytes to a list of pieces, joined to the last piece where they follow it.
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

FileIdentity identityOf(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// Opening without O_NONBLOCK would wait for the other end of a FIFO; once open, the
// descriptor blocks again like any file.
int openWithoutWaiting(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The name a chain of symbolic links ends at (the name itself when it is none); the end may
// not exist. A chain that never ends is left to the open that follows to report.
std::string followLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target : folderOf(path) + "/" + target;
  }
  return path;
}

// ---- temporary files removed by a signal that ends the process
//
// A signal handler can only reach what lives beside it, so the names of the temporary files
// not yet put in place are the one state the process keeps outside a run's records. Slots
// are claimed and given back with atomic operations; the handler only reads them.
constexpr std::size_t kPendingSlots = 8;
constexpr std::size_t kPendingNameSize = 4096;

enum SlotState : int { kFree, kWriting, kUsed };

struct PendingSlot {
  std::atomic<int> state{kFree};
  char name[kPendingNameSize];
};

PendingSlot* pendingSlots() {
  static PendingSlot slots[kPendingSlots];
  return slots;
}

void claimPending(const std::string& name) {
  if (name.size() >= kPendingNameSize) return;
  PendingSlot* slots = pendingSlots();
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    // The slot is taken before its name is written and shown to the handler after, so the
    // handler never reads a half-written name.
    if (slots[i].state.compare_exchange_strong(expected, kWriting)) {
      std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
      slots[i].state.store(kUsed);
      return;
    }
  }
  // More unfinished outputs than slots: such a file is still removed on every other end.
}

void releasePending(const std::string& name) {
  PendingSlot* slots = pendingSlots();
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    if (slots[i].state.load() == kUsed && name == slots[i].name) {
      slots[i].state.store(kFree);
      return;
    }
  }
}

extern "C" void removePendingAndEnd(int signalNumber) {
  PendingSlot* slots = pendingSlots();
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    if (slots[i].state.load() == kUsed) ::unlink(slots[i].name);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// A fresh name beside the target, created exclusively so no other run can share it.
int createTemporary(const std::string& target, std::string& name) {
  std::random_device seed;
  std::mt19937_64 random(seed() ^ (static_cast<std::uint64_t>(::getpid()) << 32));
  const std::string folder = folderOf(target);
  const std::size_t slash = target.rfind('/');
  // A long name is shortened, so that the temporary name stays within a folder entry's limit.
  const std::string base =
      (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix(8, '0');
    for (char& c : suffix) c = kDigits[random() % 36];
    name = folder + "/." + base + "." + suffix + ".part";
    const int fd = openWithoutWaiting(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

bool isSameFile(const std::string& first, const std::string& second) {
  if (first == second) return true;
  const auto one = identityOfPath(first);
  return one && one == identityOfPath(second);
}

std::optional<FileIdentity> identityOfDescriptor(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
  return identityOf(info);
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isSpecialFile(const std::string& path) {
  // The names of the process's own descriptors stand for whatever is open there.
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.starts_with(prefix) && path.size() > prefix.size()) return true;
  }
  if (path == "/dev/stdin" || path == "/dev/stdout" || path == "/dev/stderr") return true;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

std::optional<std::string> leadingBytesOf(const std::string& path, std::size_t count) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const int fd = openWithoutWaiting(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string bytes(count, '\0');
  bytes.resize(readFully(fd, reinterpret_cast<unsigned char*>(bytes.data()), count));
  ::close(fd);
  return bytes;
}

void prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free number, which is this one.
      const int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) ::close(opened);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  pendingSlots();  // made before any handler can run
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    // A signal the caller ignores (as nohup does with SIGHUP) stays ignored.
    if (::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = removePendingAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
}

// ---- InputFile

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
  if (::lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(-1)) {
    why = OpenFailure::kNotPositionable;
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

std::size_t InputFile::readAt(void* into, std::size_t count, std::uint64_t offset) {
  auto* out = static_cast<unsigned char*>(into);
  std::size_t done = 0;
  while (fd_ >= 0 && done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// ---- OutputFile

OutputFile::OutputFile(int fd, std::string temporary, std::string target,
                       std::optional<FileIdentity> identity)
    : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)), identity_(identity) {
  buffer_.reserve(kBufferSize);
}

std::optional<OutputFile> OutputFile::create(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
      // A device or a FIFO: written as it is; a FIFO without a reader cannot be opened.
      const int fd = openWithoutWaiting(path, O_WRONLY | O_TRUNC);
      if (fd < 0) return std::nullopt;
      return OutputFile(fd, "", path, identityOf(info));
    }
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  const bool exists = S_ISREG(info.st_mode);
  const std::string target = followLinks(path);
  if (exists) {
    // A file that could not be written today is refused as before.
    const int probe = openWithoutWaiting(target, O_WRONLY);
    if (probe < 0) return std::nullopt;
    ::close(probe);
  }
  std::string temporary;
  // The signals that remove unfinished files wait until the new file is known to them, so
  // that none can end the run between its creation and its registration.
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signalNumber);
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  const int fd = createTemporary(target, temporary);
  if (fd >= 0) claimPending(temporary);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    if (!exists) return std::nullopt;
    // A writable file in a folder that takes no new file: written in place, as it always was.
    const int direct = openWithoutWaiting(target, O_WRONLY | O_TRUNC);
    if (direct < 0) return std::nullopt;
    return OutputFile(direct, "", target, identityOf(info));
  }
  if (exists) {
    ::fchmod(fd, info.st_mode & 07777);
    if (::geteuid() == 0) {
      // Another user's file stays theirs; fchmod again, as fchown may clear set-id bits.
      if (::fchown(fd, info.st_uid, info.st_gid) == 0) ::fchmod(fd, info.st_mode & 07777);
    }
  }
  return OutputFile(fd, std::move(temporary), target,
                    exists ? std::optional<FileIdentity>(identityOf(info)) : std::nullopt);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      failed_(other.failed_),
      error_(other.error_),
      buffer_(std::move(other.buffer_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)),
      identity_(other.identity_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    failed_ = other.failed_;
    error_ = other.error_;
    buffer_ = std::move(other.buffer_);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::move(other.target_);
    identity_ = other.identity_;
  }
  return *this;
}

// An output that was never closed was never finished: its temporary file goes. A device
// written directly keeps what reached it, as the end of a process would leave it.
OutputFile::~OutputFile() {
  if (temporary_.empty()) {
    close();
  } else {
    discard();
  }
}

// Over an existing file the two names are exchanged and the older file, now under the
// temporary name, is removed: the name holds one whole file at every moment, as with a
// rename over it, but ext4 does not flush the new file's data on the spot as it does for a
// rename that replaces a file (several milliseconds for a large picture). Where exchanging
// is not supported, or the target has gone meanwhile, a plain rename.
bool OutputFile::putInPlace() {
#ifdef RENAME_EXCHANGE
  if (identity_ &&
      ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(temporary_.c_str());
    return true;
  }
#endif
  return ::rename(temporary_.c_str(), target_.c_str()) == 0;
}

void OutputFile::fail() {
  failed_ = true;
  error_ = errno != 0 ? errno : EIO;
}

bool OutputFile::passOn() {
  if (!failed_ && !buffer_.empty() && !writeFully(fd_, buffer_.data(), buffer_.size())) {
    fail();
  }
  buffer_.clear();
  return !failed_;
}

void OutputFile::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    releasePending(temporary_);
    temporary_.clear();
  }
}

void OutputFile::discard() {
  if (temporary_.empty()) {
    close();
    return;
  }
  buffer_.clear();
  failed_ = true;  // never put in place
  release();
}

bool OutputFile::flush() {
  if (fd_ < 0) return !failed_;
  return passOn();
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
        fail();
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

std::size_t OutputFile::writeRuns(std::span<const std::span<const unsigned char>> runs) {
  if (fd_ < 0 || failed_) return 0;
  // write() of each run in turn, counted instead of copied: a full buffer is passed on
  // before more bytes join it, and whole buffers' worth go straight to the file once it is
  // empty. Whatever would go through the buffer to the file goes from where it lies.
  std::vector<iovec> passed;  // the bytes the file gets, in order
  std::vector<iovec> held;    // what the buffer holds after the runs, in order
  bool bufferHeld = !buffer_.empty();
  std::size_t total = 0;
  try {
    if (bufferHeld) held.push_back(iovec{buffer_.data(), buffer_.size()});
    std::size_t heldBytes = buffer_.size();
    for (const std::span<const unsigned char> run : runs) {
      const unsigned char* const in = run.data();
      const std::size_t count = run.size();
      std::size_t done = 0;
      while (done < count) {
        if (heldBytes == kBufferSize) {
          for (const iovec& piece : held) {
            appendPiece(passed, static_cast<const unsigned char*>(piece.iov_base), piece.iov_len);
          }
          held.clear();
          heldBytes = 0;
          bufferHeld = false;
        }
        if (heldBytes == 0 && count - done >= kBufferSize) {
          const std::size_t whole = (count - done) / kBufferSize * kBufferSize;
          appendPiece(passed, in + done, whole);
          done += whole;
          continue;
        }
        const std::size_t take = std::min(count - done, kBufferSize - heldBytes);
        appendPiece(held, in + done, take);
        heldBytes += take;
        done += take;
      }
      total += count;
    }
  } catch (const std::bad_alloc&) {
    return OutputStream::writeRuns(runs);  // no room for the lists: a write of each run
  }
  if (!passed.empty() && !writeFully(fd_, passed)) {
    fail();
    return 0;
  }
  // The buffer's own bytes, if still held, come first; the runs' bytes held join them.
  if (!bufferHeld) buffer_.clear();
  for (std::size_t i = bufferHeld ? 1 : 0; i < held.size(); ++i) {
    const auto* from = static_cast<const unsigned char*>(held[i].iov_base);
    buffer_.insert(buffer_.end(), from, from + held[i].iov_len);
  }
  return total;
}

int OutputFile::putChar(int byte) {
  const auto value = static_cast<unsigned char>(byte);
  return write(&value, 1) == 1 ? value : -1;
}

bool OutputFile::close() {
  if (fd_ < 0) return !failed_;
  passOn();
  if (::close(std::exchange(fd_, -1)) != 0 && !failed_) fail();
  if (temporary_.empty()) return !failed_;
  if (!failed_ && putInPlace()) {
    releasePending(temporary_);
    temporary_.clear();
    return true;
  }
  if (!failed_) fail();
  release();
  return false;
}

// ---- any output stream

std::size_t OutputStream::writeRuns(std::span<const std::span<const unsigned char>> runs) {
  std::size_t total = 0;
  for (const std::span<const unsigned char> run : runs) {
    const std::size_t done = write(run.data(), run.size());
    total += done;
    if (done != run.size()) break;
  }
  return total;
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
  if (take < count) failed_ = true;
  return take;
}

int MemoryOutput::putChar(int byte) {
  const auto value = static_cast<unsigned char>(byte);
  return write(&value, 1) == 1 ? value : -1;
}

}  // namespace veldrin
