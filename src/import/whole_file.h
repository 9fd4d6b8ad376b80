#pragma once
// Writing a file whole or not at all: the bytes go to a new file beside the target, which
// takes the target's name only once every byte is on disk.

#include <optional>
#include <span>
#include <string>

namespace veldrin::import {

/// Writes `bytes` as the file `name`, replacing what had the name; through a symbolic link,
/// the file it leads to. A name that is a folder, a device or a pipe is refused. On any
/// failure the file under that name is as it was, the temporary file is gone, and the reason
/// (the system's text) is returned; nothing on success.
std::optional<std::string> writeWholeFile(const std::string& name,
                                          std::span<const unsigned char> bytes);

}  // namespace veldrin::import
