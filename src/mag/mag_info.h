#pragma once
// What a MAG file says about itself, for listing collections: its layout, read as far as
// the file allows, and whether its picture decodes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mag/mag_layout.h"

namespace veldrin {

/// A MAG file described: every field that could be read, and the first damage met.
struct MagInfo {
  MagLayout layout;
  /// The layout's damage, or else what decoding the picture met; nothing for a whole file.
  std::optional<std::string> damage;
  /// Bytes of flag B and of the pixel data that the picture took (a file may hold more);
  /// only for a file without damage.
  std::uint64_t flagBBytesUsed = 0;
  std::uint64_t pixelDataBytesUsed = 0;
};

/// Reads the layout and decodes the picture to see that it is whole. Throws only
/// std::bad_alloc (decoding allocates a few dozen times the file's size at most).
MagInfo readMagInfo(std::span<const unsigned char> file);

/// The screen mode in words, one for each bit set, from the lowest: "200 lines",
/// "8 colours", "digital", "256 colours", and "bit N" for the bits that have no meaning
/// given; "16 colours" first when neither colour bit is set.
std::vector<std::string> screenModeWords(std::uint8_t screenMode);

}  // namespace veldrin
