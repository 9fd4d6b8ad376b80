#pragma once
// A TIFF file, or any file, opened for reading: buffered, positionable, and read at any
// place by several threads at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/streams.h"

namespace veldrin {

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

}  // namespace veldrin
