#pragma once
// A MAG decoder of the project's own, for 256-colour files: it validates everything it reads
// and gives back the palette and the pixel indices.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "mag/mag_header.h"

namespace veldrin {

struct DecodedMag {
  std::string machineCode;   ///< the 4 letters after "MAKI02  "
  std::string userName;      ///< the 18-byte user name field as stored
  std::string comment;       ///< the comment bytes, empty when there is none
  MagHeader header;          ///< the 32-byte header as read
  std::int32_t width = 0;    ///< xEnd - xStart + 1: the image's own width
  std::int32_t height = 0;   ///< yEnd - yStart + 1
  std::int32_t storedWidth = 0;  ///< columns held per line: width raised to a multiple of 4
  /// The palette as red, green, blue bytes per entry.
  std::array<std::array<std::uint8_t, 3>, 256> palette{};
  /// width x height palette indices, line by line (the padded columns left out).
  std::vector<std::uint8_t> pixels;
};

/// Decodes a whole 256-colour MAG file. Returns the decoded image, or a short English text
/// saying what is damaged (bad signature, offsets outside the file, flag or pixel data that
/// run short, a copy position outside the image, ...). Never reads outside `file`.
std::variant<DecodedMag, std::string> decodeMag(std::span<const unsigned char> file);

}  // namespace veldrin
