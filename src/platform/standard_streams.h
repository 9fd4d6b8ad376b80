#pragma once
// Standard input and standard output as streams of bytes, for the name "-" of the tools:
// a pipe works both ways, since neither stream is ever positioned.

#include <cstddef>
#include <vector>

#include "platform/files.h"

namespace veldrin {

/// Standard input read front to back as it comes (a pipe, a file, a terminal). It cannot
/// be positioned: seek() fails but for the place already reached.
class StandardInput final : public InputStream {
 public:
  std::size_t read(void* into, std::size_t itemSize, std::size_t count) override;
  bool seek(std::uint64_t offset) override { return offset == position_; }
  /// The system's error number of a failed read, 0 while there is none.
  int error() const { return error_; }

 private:
  std::uint64_t position_ = 0;
  int error_ = 0;
};

/// Standard output written as it is, buffered. Nothing else may write to standard output
/// while one is in use.
class StandardOutput final : public OutputStream {
 public:
  StandardOutput();
  ~StandardOutput() override;
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  std::size_t write(const void* from, std::size_t count) override;
  int putChar(int byte) override;
  bool flush() override;
  /// Passes on the buffer; standard output itself stays open for the process.
  bool close() override { return flush(); }
  /// The system's error number of the first failure, 0 while there is none.
  int error() const { return error_; }

 private:
  bool writeOut(const unsigned char* from, std::size_t count);
  std::vector<unsigned char> buffer_;
  int error_ = 0;
};

}  // namespace veldrin
