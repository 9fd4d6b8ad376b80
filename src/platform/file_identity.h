#pragma once
// What a name on disk is: its identity, its kind, its first bytes.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace veldrin {

/// Identity of a file on disk, to tell whether two names denote the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// The identity of the file a path names, or nothing when it does not exist.
std::optional<FileIdentity> identityOfPath(const std::string& path);

/// True when two names denote one file: the same name, or the same existing file (device
/// and inode) through links or other paths. Writing the second would destroy the first.
bool isSameFile(const std::string& first, const std::string& second);

/// The identity of the file open at a descriptor, or nothing when none is.
std::optional<FileIdentity> identityOfDescriptor(int fd);

/// The identity of the file a stat record describes.
FileIdentity identityOf(const struct stat& info);

/// True when a name is an existing folder, or a link to one.
bool isFolder(const std::string& path);

/// True when a name exists and is neither a regular file nor a folder (a device, a FIFO or a
/// socket), or names one of the process's own descriptors (/dev/stdin, /dev/stdout,
/// /dev/stderr, /dev/fd/N, /proc/self/fd/N): such a name is used as given.
bool isSpecialFile(const std::string& path);

/// The first bytes of a regular file (following links), at most `count`; nothing when the
/// name is no regular file or cannot be read. Never blocks.
std::optional<std::string> leadingBytesOf(const std::string& path, std::size_t count);

}  // namespace veldrin
