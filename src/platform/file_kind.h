#pragma once
// Opening a picture to read it whole: only a regular file by its name, or standard input.
// Nothing here waits for another process (a FIFO without a writer, a device).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veldrin {

/// What a name denotes, as far as reading it is concerned.
enum class FileKind { kRegular, kFolder, kFifo, kCharacterDevice, kBlockDevice, kSocket, kOther };

/// The kind in a few words for a message ("a FIFO", "a device").
const char* describeKind(FileKind kind);

/// An input opened for reading: a regular file by name, or standard input ("-"), which may
/// be a pipe. Move-only; closes what it opened (never standard input) when it goes.
class ReadableInput {
 public:
  /// Why open() gave no input.
  struct Problem {
    int error = 0;                       ///< the system's error number; 0 when `kind` says why
    FileKind kind = FileKind::kRegular;  ///< for error 0: what the name is instead of a file
  };

  /// Opens `path` ("-": standard input) without waiting for a writer. Anything by name but a
  /// regular file (a folder, a FIFO, a device, a socket) is closed again at once and
  /// reported by its kind. Returns false and fills `problem` when there is no input.
  static bool open(const std::string& path, ReadableInput& input, Problem& problem);

  ReadableInput() = default;
  ReadableInput(ReadableInput&& other) noexcept;
  ReadableInput& operator=(ReadableInput&& other) noexcept;
  ReadableInput(const ReadableInput&) = delete;
  ReadableInput& operator=(const ReadableInput&) = delete;
  ~ReadableInput();

  /// The size of a regular file when it was opened; 0 for a stream.
  std::uint64_t size() const { return size_; }
  /// True for standard input that is no regular file: its size is not known before the end.
  bool isStream() const { return stream_; }

  /// Appends to `bytes` until it holds `want` bytes or the input ends. Returns false (errno
  /// set) when reading failed.
  bool readUpTo(std::vector<unsigned char>& bytes, std::size_t want);

  /// The whole of a regular file, mapped read-only for as long as the input lives (no copy
  /// and no page of its own memory, however large the file). Empty for an empty file; false
  /// (errno set) when it cannot be mapped, or for a stream.
  bool mapWhole(std::span<const unsigned char>& bytes);

 private:
  void release() noexcept;
  int fd_ = -1;
  void* mapped_ = nullptr;
  bool owned_ = false;
  bool stream_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace veldrin
