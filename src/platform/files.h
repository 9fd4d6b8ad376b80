#pragma once
// Buffered binary files, and in-memory stand-ins that behave the same for tests and the
// fuzz target. No text translation anywhere: every byte goes through unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veldrin {

/// A source of bytes that can be positioned: the TIFF input stream.
class InputStream {
 public:
  virtual ~InputStream() = default;
  /// Reads up to count items of itemSize bytes into `into`; returns the number of complete
  /// items read. Bytes of an incomplete last item are consumed all the same.
  virtual std::size_t read(void* into, std::size_t itemSize, std::size_t count) = 0;
  /// Positions at an absolute byte offset. Past the end is no failure (the next read comes
  /// up short); returns false only when the stream cannot be positioned at all.
  virtual bool seek(std::uint64_t offset) = 0;
  /// Whether readAt() works: then any thread may read at any place at once, apart from
  /// the position.
  virtual bool readsAt() const { return false; }
  /// Reads up to `count` bytes from byte `offset` on, without moving the position; fewer
  /// only at the end of the stream or on a failure. Only where readsAt().
  virtual std::size_t readAt(void* /*into*/, std::size_t /*count*/, std::uint64_t /*offset*/) {
    return 0;
  }
};

/// A sink of bytes: the MAG output stream.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  /// Writes count one-byte items; returns the number written. A failure shows when buffered
  /// bytes cannot be passed on, which may be during a later write than the one that held them.
  virtual std::size_t write(const void* from, std::size_t count) = 0;
  /// Writes one byte; returns it as 0..255, or -1 on failure (so 0xFF is a success).
  virtual int putChar(int byte) = 0;
  /// Writes the runs of bytes in order, exactly as write() of each run in turn would: the
  /// same bytes, passed on at the same places in the stream. Returns the bytes written, all
  /// of them unless something failed. A stream may pass them on in fewer, larger steps.
  virtual std::size_t writeRuns(std::span<const std::span<const unsigned char>> runs);
  /// Passes on what is buffered as a write of its own; false when anything written so far
  /// could not be passed on.
  virtual bool flush() = 0;
  /// Passes on what is buffered and closes; false when anything could not be written.
  virtual bool close() = 0;
};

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

/// A file opened for reading ("rb"), buffered. Move-only; closes on destruction.
class InputFile final : public InputStream {
 public:
  /// Why open() failed.
  enum class OpenFailure {
    kCannotOpen,       ///< missing, not readable, or a folder
    kNotPositionable,  ///< a pipe, FIFO or socket: the reader must position in the file
  };
  /// Opens a file for reading without waiting for a writer (a FIFO never blocks here).
  static std::optional<InputFile> open(const std::string& path, OpenFailure* failure = nullptr);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;

  std::size_t read(void* into, std::size_t itemSize, std::size_t count) override;
  bool seek(std::uint64_t offset) override;
  bool readsAt() const override { return true; }
  std::size_t readAt(void* into, std::size_t count, std::uint64_t offset) override;
  /// Closes the file; false when the close failed.
  bool close();
  std::optional<FileIdentity> identity() const;

 private:
  explicit InputFile(int fd);
  int fd_ = -1;
  std::vector<unsigned char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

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

  /// Opens the output for a name; nothing when it cannot be written (a folder, a file
  /// without write permission, a missing folder, a FIFO without a reader: never blocks).
  static std::optional<OutputFile> create(const std::string& path);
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

/// True when a name is an existing folder, or a link to one.
bool isFolder(const std::string& path);

/// True when a name exists and is neither a regular file nor a folder (a device, a FIFO or a
/// socket), or names one of the process's own descriptors (/dev/stdin, /dev/stdout,
/// /dev/stderr, /dev/fd/N, /proc/self/fd/N): such a name is used as given.
bool isSpecialFile(const std::string& path);

/// The first bytes of a regular file (following links), at most `count`; nothing when the
/// name is no regular file or cannot be read. Never blocks.
std::optional<std::string> leadingBytesOf(const std::string& path, std::size_t count);

/// Gets the process ready for a run that writes files: a closed standard descriptor (0, 1,
/// 2) is opened on /dev/null, so that no file of the run takes its number; SIGPIPE and
/// SIGXFSZ are ignored, so that a console gone away or a file-size limit is an ordinary
/// write failure; SIGINT, SIGTERM and SIGHUP (unless ignored) first remove the temporary
/// files of unfinished outputs, then end the process as they would.
void prepareProcess();

/// Bytes held in memory read as a stream. The bytes must outlive the stream.
class MemoryInput final : public InputStream {
 public:
  explicit MemoryInput(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::size_t read(void* into, std::size_t itemSize, std::size_t count) override;
  bool seek(std::uint64_t offset) override;
  bool readsAt() const override { return true; }
  std::size_t readAt(void* into, std::size_t count, std::uint64_t offset) override;

 private:
  std::span<const unsigned char> bytes_;
  std::uint64_t position_ = 0;
};

/// A stream that collects bytes in memory; it can be told to fail once it holds a given
/// number of bytes, like a medium that fills up.
class MemoryOutput final : public OutputStream {
 public:
  explicit MemoryOutput(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
  std::size_t write(const void* from, std::size_t count) override;
  int putChar(int byte) override;
  bool flush() override { return !failed_; }
  bool close() override { return !failed_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::size_t capacity_;
  bool failed_ = false;
  std::vector<unsigned char> bytes_;
};

}  // namespace veldrin
