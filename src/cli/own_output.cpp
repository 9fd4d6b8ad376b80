/*
 * Recognises a file by its content, never by its name's ending. For MAG and for pictures in
 * general, the first 12 bytes go to pictureKindOf; a preview PNG is walked chunk by chunk up to
 * its pixels, and a TIFF is judged by its Software tag. A file that cannot be opened or read
 * counts as no match.
 */
#include "cli/own_output.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/signatures.h"
#include "platform/files.h"
#include "tiff/tiff_writer.h"

namespace veldrin::cli {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The type is tested before the open, since opening a FIFO could wait for a writer. The error_code
// overload reports a missing path as false instead of throwing.
std::optional<InputFile> openRegular(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return InputFile::open(path);
}

// Each byte is widened before its shift, so a top byte of 128 or more cannot overflow a signed
// int. The bytes 0, 0, 0, 13 give 13.
std::uint32_t bigEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The PNG writer puts its tEXt chunk before the pixels, so the chunks up to the first IDAT
// are enough; a few dozen at most, as no PNG of this program has more.
bool isPreviewPng(InputFile& file) {
  constexpr int kChunksLooked = 32;
  constexpr std::string_view kKeyword("Software\0", 9);
  constexpr std::string_view kWriter = "veldrin-preview";
  std::array<unsigned char, 8> head{};
  if (file.read(head.data(), 1, 8) != 8) return false;
  if (std::string_view(reinterpret_cast<const char*>(head.data()), 8) != kPngSignature) {
    return false;
  }
  std::uint64_t at = 8;
  for (int chunk = 0; chunk < kChunksLooked; ++chunk) {
    // Each round seeks from the start of the file, so the text read below does not disturb the
    // walk.
    if (!file.seek(at) || file.read(head.data(), 1, 8) != 8) return false;
    const std::uint32_t length = bigEndian32(head.data());
    const std::string_view type(reinterpret_cast<const char*>(head.data() + 4), 4);
    if (type == "IDAT" || type == "IEND") return false;
    // A shorter chunk cannot hold the 9 bytes of keyword and zero plus the 15 of the writer's
    // name. A tEXt chunk with other text is passed over and the walk goes on.
    if (type == "tEXt" && length >= kKeyword.size() + kWriter.size()) {
      std::array<char, kKeyword.size() + kWriter.size()> text{};
      if (file.read(text.data(), 1, text.size()) != text.size()) return false;
      const std::string_view read(text.data(), text.size());
      if (read.starts_with(kKeyword) && read.substr(kKeyword.size()) == kWriter) return true;
    }
    // The sum is 64 bits wide, so a huge length cannot wrap it back to an earlier chunk. After the
    // signature, a first chunk of 13 data bytes moves it from 8 to 33.
    at += std::uint64_t{12} + length;  // length, type, data, CRC
  }
  return false;
}

// A failed read becomes an empty string, which pictureKindOf answers with kUnknown.
std::string leadingBytes(const std::string& path, std::size_t count) {
  return leadingBytesOf(path, count).value_or(std::string());
}

}  // namespace

const char* kindName(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMag:
      return "a MAG file";
    case OutputKind::kImportTiff:
      return "a TIFF file that veldrin-import wrote";
    case OutputKind::kPreviewPng:
      return "a preview";
    case OutputKind::kPreviewTiff:
      return "a TIFF file that veldrin-preview wrote";
  }
  return "";
}

bool isOwnOutput(const std::string& path, OutputKind kind) {
  if (kind == OutputKind::kMag) return pictureKindOf(leadingBytes(path, 12)) == PictureKind::kMag;
  std::optional<InputFile> file = openRegular(path);
  if (!file) return false;
  if (kind == OutputKind::kPreviewPng) return isPreviewPng(*file);
  const std::optional<std::string> software = tiff::softwareOf(*file);
  // Only the beginning is compared, so a version after the program's name does not matter.
  return software && software->starts_with(kind == OutputKind::kImportTiff ? "veldrin-import"
                                                                           : "veldrin-preview");
}

bool looksLikePicture(const std::string& path) {
  return pictureKindOf(leadingBytes(path, 12)) != PictureKind::kUnknown;
}

}  // namespace veldrin::cli
