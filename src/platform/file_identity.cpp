/*
 * Answers questions about names on disk by asking the kernel with stat, which follows symbolic
 * links, so a link is judged by what it points to. Nothing is cached, so a name may denote another
 * file by the time a caller acts on the answer. A failed lookup of whatever cause comes back as
 * nullopt or false.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "platform/io_loops.h"

namespace veldrin {

FileIdentity identityOf(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

bool isSameFile(const std::string& first, const std::string& second) {
  if (first == second) return true;
  const auto one = identityOfPath(first);
  // Two empty optionals compare equal, so without the test of `one` two missing files would count
  // as the same.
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
    // The bare "/dev/fd/" fails the size test and goes on to stat like other names.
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
  // A 3-byte file read with a count of 8 leaves a string of 3.
  bytes.resize(readFully(fd, reinterpret_cast<unsigned char*>(bytes.data()), count));
  ::close(fd);
  return bytes;
}

}  // namespace veldrin
