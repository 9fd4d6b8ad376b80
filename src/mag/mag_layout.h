#pragma once
// Where the parts of a MAG file lie, read from its signature block and header alone: the
// step before decoding, and all that a file says about itself. Every MAG file has the layout
// of mag_header.h, whichever program wrote it:
//
//   signature "MAKI02  ", machine code (4 bytes), user name field (18 bytes), then up to
//   0x1A the comment (after a blank); the 32-byte header; the palette of 16 or 256
//   entries of green, red, blue; and, at offsets the header gives from its first byte,
//   flag A, flag B and the pixel data.
//
// Screen mode bits (header byte 3), as the public descriptions of the format give them:
//
//   bit   7        2        1         0
//        256     digital   8        200
//       colours  colours  colours  lines
//
// Header bytes 1 and 2 hold the machine type and the machine's own flags: any value is read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "mag/mag_header.h"

namespace veldrin {

inline constexpr std::uint8_t kScreenMode8Colours = 0x02;
inline constexpr std::uint8_t kScreenModeDigital = 0x04;

/// A section as the header places it: offset from the header's first byte, and size.
struct MagSection {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  /// The offset past its last byte, from the header.
  std::uint64_t end() const { return offset + size; }
};

/// What the signature block and the header say, as far as the file holds them.
struct MagLayout {
  std::uint64_t fileSize = 0;
  bool signature = false;   ///< the file begins with "MAKI02  "
  std::string machineCode;  ///< the 4 bytes after the signature (fewer in a short file)
  std::string userName;     ///< the user name field as stored, blanks included
  std::string comment;      ///< the comment bytes, without the blank before them
  /// File offset of the header, once the 0x1A that ends the comment is found.
  std::optional<std::uint64_t> headerOffset;
  /// The header, once the file holds all its 32 bytes.
  std::optional<MagHeader> header;
  /// The rest is known once the header is.
  int paletteEntries = 0;           ///< on file: 256, or 16 in the 4-bit modes
  int colours = 0;                  ///< 256, 16, or 8 when the 8-colour bit is set
  std::int32_t width = 0;           ///< xEnd - xStart + 1, in 16 bits
  std::int32_t height = 0;          ///< yEnd - yStart + 1, in 16 bits
  std::int32_t storedWidth = 0;     ///< columns per stored line: whole flag bytes
  std::int32_t leadingColumns = 0;  ///< stored columns left of the picture (xStart's offset)
  MagSection palette;               ///< right after the header
  MagSection flagA;                 ///< the bytes the geometry needs: one bit per flag byte
  MagSection flagB;                 ///< as the header gives it
  MagSection pixelData;             ///< as the header gives it
  /// The first thing that is wrong, in a few English words; nothing when every part lies
  /// where it should and inside the file.
  std::optional<std::string> damage;

  /// Bytes after the end of the last section (0 when it ends the file); only for a layout
  /// without damage.
  std::uint64_t bytesPastLastSection() const;
};

/// Reads the layout of a MAG file, stopping at the first damage: the fields read before it
/// keep their values. Checks the signature, the 0x1A, that the header and the palette are
/// whole, that no section begins inside the header or the palette, and that every section
/// lies inside the file. Reads no pixel; never reads outside `file`; never throws.
MagLayout readMagLayout(std::span<const unsigned char> file);

}  // namespace veldrin
