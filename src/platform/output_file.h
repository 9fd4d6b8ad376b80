#pragma once
// A file written whole or not at all, through a temporary file beside it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/streams.h"

namespace veldrin {

/// A file written whole or not at all. When the name is missing, a regular file or a link
/// to one, the bytes go to a temporary file in the folder of the target (for a link, of the
/// file it points to), which close() renames onto the target once every byte is written:
/// an existing file keeps its permission bits, a link keeps pointing at it. Any other end
/// (discard(), destruction without close(), a failing write or close, a signal that ends the
/// process) removes the temporary file and leaves the target as it was. A name that exists
/// and is neither a regular file nor a folder (a device, a FIFO) is written directly.
/// Buffered; move-only.
class OutputFile final : public OutputStream {
 public:
  static constexpr std::size_t kBufferSize = 1 << 16;

  /// Whether create() first removes the temporary files that killed runs left for the name
  /// (see removeStaleTemporaries), or a caller has done so for many names at once.
  enum class StaleTemporaries { kRemove, kAlreadyRemoved };

  /// Opens the output for a name; nothing when it cannot be written (a folder, a file
  /// without write permission, a missing folder, a FIFO without a reader: never blocks).
  static std::optional<OutputFile> create(const std::string& path,
                                          StaleTemporaries stale = StaleTemporaries::kRemove);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  std::size_t write(const void* from, std::size_t count) override;
  int putChar(int byte) override;
  /// The buffer's bytes and those the runs pass on go out together, straight from where
  /// they lie (writev), with no copy into the buffer: large writes, which the system takes
  /// in large pages of its cache.
  std::size_t writeRuns(std::span<const std::span<const unsigned char>> runs) override;
  bool flush() override;
  /// Bytes held in the buffer, not passed on yet.
  std::size_t buffered() const { return buffer_.size(); }
  /// Passes on the buffer, closes, and puts the file in place; false when anything failed,
  /// and then the target is left as it was.
  bool close() override;
  /// Ends the output without putting it in place: the target is left as it was. (A device
  /// written directly keeps what it was given.)
  void discard();
  /// The file the bytes end up in: the existing target of a replacement, or the device
  /// written directly; nothing for a file that does not exist yet.
  std::optional<FileIdentity> identity() const { return identity_; }
  /// The system's error number of the first failure, 0 while there is none.
  int error() const { return error_; }

 private:
  OutputFile(int fd, std::string temporary, std::string target,
             std::optional<FileIdentity> identity);
  bool passOn();      // writes the buffer to the file; false (and failed_ set) on failure
  void fail();        // marks the file failed, keeping errno
  bool putInPlace();  // the finished temporary file onto the target
  void release();     // closes the descriptor and removes the temporary file, if any
  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  std::vector<unsigned char> buffer_;
  std::string temporary_;  // empty when written directly
  std::string target_;
  std::optional<FileIdentity> identity_;
};

/// Removes the temporary files that runs killed outright (SIGKILL, a power cut) left for
/// any of these output names: ".NAME.PID-xxxxxxxx.part" beside each target (for a link,
/// beside the file it points to) whose process is gone, never one of a living process.
/// Each folder is read once, however many names lie in it. Failures are passed over.
void removeStaleTemporaries(std::span<const std::string> outputs);

}  // namespace veldrin
