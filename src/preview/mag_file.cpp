/*
 * Reads a whole MAG file into memory within kMaxMagFileSize. readMagFile opens the name as a
 * stream, refuses by size where the size is known, then reads piece by piece, checking the total
 * after each piece and the file's kind after each full one.
 */
#include "preview/mag_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>

#include "cli/names.h"
#include "core/messages.h"
#include "core/signatures.h"
#include "platform/files.h"
#include "platform/standard_streams.h"

namespace veldrin {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

Failure tooLarge(const std::string& name) {
  return Failure(ExitStatus::kRefused, cli::inputName(name) +
                                           " is too large for a MAG file: it holds more than " +
                                           std::to_string(kMaxMagFileSize) +
                                           " bytes, the most a picture of 2048 x 65535 needs");
}

std::unique_ptr<InputStream> openInput(const std::string& name) {
  if (name == cli::kStandardStream) return std::make_unique<StandardInput>();
  // Cleared so that strerror below does not report what an earlier call left; if opening sets no
  // errno, EIO stands in.
  errno = 0;
  InputFile::OpenFailure failure = InputFile::OpenFailure::kCannotOpen;
  std::optional<InputFile> file = InputFile::open(name, &failure);
  if (file) return std::make_unique<InputFile>(std::move(*file));
  std::error_code error;
  // Taken before is_directory, which may change errno itself.
  std::string reason = std::strerror(errno != 0 ? errno : EIO);
  if (std::filesystem::is_directory(name, error)) {
    reason = "it is a folder";
  } else if (failure == InputFile::OpenFailure::kNotPositionable) {
    reason = "it is a FIFO or a socket; give it as standard input ('-')";
  }
  throw Failure(ExitStatus::kOpen, "cannot open " + cli::quote(name) + ": " + reason);
}

}  // namespace

std::vector<unsigned char> readMagFile(const std::string& name) {
  std::unique_ptr<InputStream> input = openInput(name);
  std::vector<unsigned char> bytes;
  try {
    std::error_code error;
    // -1 stands for an unknown size: standard input, or a name whose file_size fails. Such input
    // has no early refusal and is bounded by the loop alone.
    const std::uintmax_t size = name == cli::kStandardStream
                                    ? static_cast<std::uintmax_t>(-1)
                                    : std::filesystem::file_size(name, error);
    if (!error && size != static_cast<std::uintmax_t>(-1)) {
      if (size > kMaxMagFileSize) throw tooLarge(name);
      // Room for the last piece's read too, so the buffer is never moved and doubled.
      bytes.reserve(static_cast<std::size_t>(size) + kPiece);
    }
    // A short read ends the loop, so a MAG file of exactly 2 MiB takes three turns, the last
    // getting 0 bytes. The buffer never holds more than the limit plus one piece.
    for (;;) {
      const std::size_t done = bytes.size();
      bytes.resize(done + kPiece);
      const std::size_t got = input->read(bytes.data() + done, 1, kPiece);
      bytes.resize(done + got);
      if (bytes.size() > kMaxMagFileSize) throw tooLarge(name);
      if (got < kPiece) break;
      // Every MAG file starts so: /dev/zero or any other stream of no MAG file ends here.
      if (pictureKindOf(bytes) != PictureKind::kMag) break;
    }
  } catch (const std::bad_alloc&) {
    throw Failure(ExitStatus::kRefused, "not enough memory to read " + cli::inputName(name));
  }
  return bytes;
}

}  // namespace veldrin
