#include "platform/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "platform/io_loops.h"
#include "platform/process.h"

namespace veldrin {
namespace {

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

constexpr std::string_view kSuffixCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kSuffixSize = 8;
constexpr std::string_view kTemporaryEnd = ".part";

// The part of a temporary name before the process id: ".NAME." of the target's last part.
// A long name is shortened, so that the temporary name stays within a folder entry's limit.
std::string temporaryPrefix(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  std::string prefix(1, '.');
  prefix.append(target, from, 200);
  prefix.push_back('.');
  return prefix;
}

// The process id in a temporary name of this prefix ("PID-xxxxxxxx.part" after it), or 0
// when the name is none.
long processOfTemporary(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(kTemporaryEnd)) return 0;
  name = name.substr(prefix.size(), name.size() - prefix.size() - kTemporaryEnd.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10 ||
      name.size() - dash - 1 != kSuffixSize || name.find_first_not_of("0123456789") != dash ||
      name.substr(dash + 1).find_first_not_of(kSuffixCharacters) != std::string_view::npos) {
    return 0;
  }
  long id = 0;
  for (const char digit : name.substr(0, dash)) id = id * 10 + (digit - '0');
  return id;
}

// The prefix of a temporary name as createTemporary makes it (".NAME." before
// "PID-xxxxxxxx.part"), or nothing when the entry is no such name.
std::optional<std::string_view> prefixOfTemporary(std::string_view name) {
  if (!name.ends_with(kTemporaryEnd)) return std::nullopt;
  const std::size_t dot = name.rfind('.', name.size() - kTemporaryEnd.size() - 1);
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(0, dot + 1);
}

// A run killed outright (SIGKILL, a power cut) leaves its temporary file behind: one of a
// target's name whose process is gone goes now, never one of a living process. The folder
// is read once for all the prefixes of its targets.
void removeStaleIn(const std::string& folder, const std::vector<std::string>& prefixes) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  while (const dirent* entry = ::readdir(entries)) {
    const auto prefix = prefixOfTemporary(entry->d_name);
    if (!prefix || !std::binary_search(prefixes.begin(), prefixes.end(), *prefix)) continue;
    const long id = processOfTemporary(entry->d_name, *prefix);
    if (id == 0 || id == processId() || !processIsGone(id)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      ::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

// A fresh name beside the target, created exclusively so no other run can share it; it
// records the process id, so that a later run can tell a file left by a killed one.
int createTemporary(const std::string& target, std::string& name) {
  std::random_device seed;
  std::mt19937_64 random(seed() ^ (static_cast<std::uint64_t>(processId()) << 32));
  const std::string folder = folderOf(target);
  const std::string prefix = temporaryPrefix(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(kSuffixSize, '0');
    for (char& c : suffix) c = kSuffixCharacters[random() % kSuffixCharacters.size()];
    name = folder;
    name.append("/").append(prefix).append(std::to_string(processId())).append("-");
    name.append(suffix).append(kTemporaryEnd);
    const int fd = openWithoutWaiting(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

void removeStaleTemporaries(std::span<const std::string> outputs) {
  std::map<std::string, std::vector<std::string>> prefixesByFolder;
  for (const std::string& output : outputs) {
    const std::string target = followLinks(output);
    prefixesByFolder[folderOf(target)].push_back(temporaryPrefix(target));
  }
  for (auto& [folder, prefixes] : prefixesByFolder) {
    std::sort(prefixes.begin(), prefixes.end());
    removeStaleIn(folder, prefixes);
  }
}

// ---- OutputFile

OutputFile::OutputFile(int fd, std::string temporary, std::string target,
                       std::optional<FileIdentity> identity)
    : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)), identity_(identity) {
  buffer_.reserve(kBufferSize);
}

std::optional<OutputFile> OutputFile::create(const std::string& path, StaleTemporaries stale) {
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
  if (stale == StaleTemporaries::kRemove)
    removeStaleIn(folderOf(target), {temporaryPrefix(target)});
  std::string temporary;
  // The signals that remove unfinished files wait until the new file is known to them, so
  // that none can end the run between its creation and its registration.
  int fd = -1;
  {
    const EndingSignalsHeld held;
    fd = createTemporary(target, temporary);
    if (fd >= 0) registerUnfinishedFile(temporary);
  }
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
    forgetUnfinishedFile(temporary_);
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
    forgetUnfinishedFile(temporary_);
    temporary_.clear();
    return true;
  }
  if (!failed_) fail();
  release();
  return false;
}

}  // namespace veldrin
