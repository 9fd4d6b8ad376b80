#pragma once
// In-memory stand-ins for the files, which behave the same, for tests and the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/streams.h"

namespace veldrin {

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
