#pragma once
// A MAG decoder of the project's own, for 256-, 16- and 8-colour files: it validates
// everything it reads and gives back the palette and the pixel indices.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "mag/mag_header.h"

namespace veldrin {

struct DecodedMag {
  std::string machineCode;  ///< the 4 letters after "MAKI02  "
  std::string userName;     ///< the 18-byte user name field as stored
  std::string comment;      ///< the comment bytes, empty when there is none
  MagHeader header;         ///< the 32-byte header as read
  std::int32_t width = 0;   ///< xEnd - xStart + 1: the image's own width
  std::int32_t height = 0;  ///< yEnd - yStart + 1
  /// Columns held per line: the image's columns from xStart rounded down to a multiple of 4
  /// (8 at 16 colours) to xEnd rounded up the same way.
  std::int32_t storedWidth = 0;
  /// 256, or 16 for the 4-bit modes (8-colour pictures included): the palette entries on
  /// file; at 16 the entries from 16 on stay zero.
  int colours = 256;
  /// The palette as red, green, blue bytes per entry.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  /// width x height palette indices, line by line (the padded columns left out).
  std::vector<std::uint8_t> pixels;
  /// Bytes of the flag B and pixel data sections that the image took. A file may hold more
  /// than it needs; this converter's files hold exactly flagBSize and pixelDataSize.
  std::uint64_t flagBBytesUsed = 0;
  std::uint64_t pixelDataBytesUsed = 0;
  /// How many units carry each flag: entry 0 counts the units taken from the pixel data,
  /// entry k those copied from copy position k.
  std::array<std::uint64_t, 16> unitsPerFlag{};
};

/// Decodes a whole MAG file. Returns the decoded image, or a short English text
/// saying what is damaged: what readMagLayout finds (a bad signature, a palette cut short,
/// a section inside the header or the palette or outside the file, with its numbers), flag
/// or pixel data that run short, a copy position outside the image. Never reads outside `file`, and
/// allocates no more than a few dozen times the file's size: every line needs its bits of
/// flag A in the file. Throws only std::bad_alloc.
///
/// Geometry: width = xEnd - xStart + 1 and height = yEnd - yStart + 1, both in 16 bits (the
/// inverse of how the header is written), so xEnd = xStart - 1 means an empty image. Each
/// stored line begins at column xStart rounded down to a multiple of 4 and holds whole flag
/// bytes (4 columns each) up to column xEnd; at 16 colours a byte holds two pixels (the left
/// one high), so a flag byte covers 8 columns. Screen mode bit 0x80 tells 256 colours from
/// 16; the 200-line bit is left to the caller (in `header.screenMode`).
std::variant<DecodedMag, std::string> decodeMag(std::span<const unsigned char> file);

}  // namespace veldrin
