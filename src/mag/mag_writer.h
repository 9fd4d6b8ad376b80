#pragma once
// Writing the MAG file front to back from the finished encoding.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.h"
#include "mag/mag_header.h"
#include "platform/console.h"
#include "platform/files.h"

namespace veldrin {

/// The user name field as it goes on file.
using UserNameField = std::array<char, kUserNameFieldSize>;

/// The field of a name: its first kUserNameFieldSize bytes, or one less where the last would
/// split a double-byte Shift_JIS character, filled with blanks.
UserNameField userNameFieldOf(std::string_view name);

/// What the writer takes from the run besides the picture: the header's read origin, the
/// screen the picture is made for and the texts of the signature block.
struct MagFields {
  int readOriginX = 0;  ///< x of the picture's left edge; the header keeps its low 16 bits
  int readOriginY = 0;  ///< y of its top line, likewise
  /// For a 200-line screen, which shows each line twice: sets the screen mode's bit 0x01.
  bool twoHundredLines = false;
  UserNameField userName{};
  std::optional<std::string> comment;  ///< nothing or empty: the file holds no comment
};

/// The three encoded sections as the encoder hands them over, read-only.
struct MagSections {
  /// Flag A with the zero byte that makes its size even.
  std::span<const unsigned char> flagA;
  /// Flag B in order, in pieces, with the byte behind it that makes its size even.
  std::vector<std::span<const unsigned char>> flagB;
  /// The pixel data in order, in pieces.
  std::vector<std::span<const unsigned char>> pixelChunks;
};

/// The bytes of pieces together.
std::size_t sizeOfPieces(std::span<const std::span<const unsigned char>> pieces);

/// Prints the progress line and writes the signature, the user name field, the comment and
/// the terminator. Throws Failure(kWrite1 .. kWrite4) at the first write that fails.
void writeMagSignature(OutputStream& mag, const MagFields& fields, Console& console);

/// Completes `header` (whose flagBSize and pixelDataSize the encoder counted) and writes it,
/// the palette and the sections. At 16 colours only the first 16 entries of `palette` are
/// written, and the x read origin of `fields` must be a multiple of 8. Throws
/// Failure(kWrite5 .. kWrite9_1) at the first write that fails; with a buffered stream that
/// is the write during which the stream fails, which may lie after the bytes that could not
/// be passed on.
void writeMagImage(OutputStream& mag, const MagFields& fields, const PictureGeometry& geometry,
                   const Palette& palette, const MagSections& sections, MagHeader& header);

}  // namespace veldrin
