#pragma once
// Running a built program end to end, as a user would: its own temporary folder, an
// environment of exactly the entries a test names, no standard input, and every byte it
// writes kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrin {

/// A fresh folder under the system's temporary folder; removed with all it holds when the
/// object goes. Throws std::runtime_error when it cannot be made.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  /// The folder's absolute path.
  const std::string& path() const { return path_; }
  /// The absolute path of a name inside the folder.
  std::string pathOf(std::string_view name) const;
  /// Creates or replaces a file with exactly these bytes; throws when that fails.
  void write(std::string_view name, std::string_view bytes) const;
  /// The whole content of a file; throws std::runtime_error when it cannot be read.
  std::string read(std::string_view name) const;
  /// True when the name exists in the folder (a dangling link counts).
  bool exists(std::string_view name) const;
  /// The names of every entry directly in the folder (files, links, folders), sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

/// What a finished run left behind.
struct ProgramOutcome {
  /// The exit status 0..255; -1 when the program was ended by a signal or timed out.
  int status = -1;
  std::string output;  ///< standard output, byte for byte
  std::string errors;  ///< standard error, byte for byte
};

/// How standard output is connected.
enum class OutputChannel {
  kFile,      ///< a regular file, as with redirected output
  kTerminal,  ///< a pseudo-terminal in raw mode, so no byte is translated on the way
  /// standard output to a file as with kFile, standard error to a pseudo-terminal
  kErrorTerminal,
};

/// Runs `executable` with `arguments` (without the program name) in `workingDirectory`, with
/// exactly `environment` ("NAME=value" entries, nothing inherited) and standard input from
/// /dev/null. A run that takes longer than a minute is killed and reports status -1. With a
/// file size limit, a write past it fails (EFBIG) instead of ending the program. Throws
/// std::runtime_error when the program cannot be started at all.
ProgramOutcome runExecutable(const std::string& executable,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const std::string& workingDirectory,
                             OutputChannel channel = OutputChannel::kFile,
                             std::optional<std::uint64_t> fileSizeLimit = std::nullopt);

/// Runs the converter built with these tests in `directory`.
ProgramOutcome runVeldrin(const ScratchDirectory& directory,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment,
                          OutputChannel channel = OutputChannel::kFile);

/// The code page 932 bytes of a UTF-8 text as the system's iconv makes them: a conversion
/// independent of the program's own table. Throws std::runtime_error when iconv fails.
std::string iconvToCp932(std::string_view utf8);

/// What veldrin-import and veldrin-preview print for a wrong argument: "PROGRAM: TEXT" and
/// the line that points to PROGRAM --help.
std::string wrongArgumentErrors(std::string_view program, std::string_view text);

/// The id of a process that has ended and been waited for, as a killed run leaves in the
/// name of its temporary file. Throws std::runtime_error when no process can be started.
long deadProcessId();

}  // namespace veldrin
