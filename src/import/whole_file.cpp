#include "import/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace veldrin::import {
namespace {

std::string reason() { return std::strerror(errno); }

// The temporary file lies in the target's folder, so the rename never crosses a file
// system; its name starts with a dot and tells whose it is.
std::string temporaryName(const std::string& path, int attempt) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".veldrin-import-" + std::to_string(::getpid()) + "-" +
         std::to_string(attempt) + ".tmp";
}

bool writeAll(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

std::optional<std::string> writeWholeFile(const std::string& name,
                                          std::span<const unsigned char> bytes) {
  // A link stays a link: the file it leads to is the one replaced. A device, a pipe or a
  // folder is no file to replace, and renaming over it would take its name away.
  std::string path = name;
  struct stat status {};
  if (::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(name, error);
    if (error) return error.message();
    path = target.string();
  }
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return std::string(S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a plain file");
  }
  std::string temporary;
  int fd = -1;
  // A name left by another run is never taken over: O_EXCL, and the next name.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = temporaryName(path, attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return reason();
  }
  if (fd < 0) return reason();
  // Each step keeps errno for the message; the temporary file goes whatever happens.
  bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return std::nullopt;
  if (written) saved = errno;
  ::unlink(temporary.c_str());
  return std::string(std::strerror(saved));
}

}  // namespace veldrin::import
