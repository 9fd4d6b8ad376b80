#pragma once
// The byte streams the programs read and write: files on disk and their stand-ins in memory
// implement them. No text translation anywhere: every byte goes through unchanged.

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace veldrin
