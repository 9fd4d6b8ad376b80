#pragma once
// The pictures veldrin-import passes from step to step: the loaded picture as RGBA bytes,
// and the same picture reduced to a palette.

#include <cstdint>
#include <vector>

#include "core/picture.h"

namespace veldrin::import {

/// Pictures of more columns are shrunk to this width: the encoder's line tables hold 2048.
inline constexpr std::uint32_t kMaxWidth = 2048;
/// Pictures of more lines are shrunk to this height: the MAG header holds the last line's
/// number in 16 bits.
inline constexpr std::uint32_t kMaxHeight = 65535;

/// A picture of 8-bit red, green, blue and alpha per pixel, line by line from the top.
struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  ///< width x height x 4 bytes
};

/// A picture of palette indices, line by line from the top.
struct PalettePicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colours = 256;                  ///< 256, or 16: every index then lies below 16
  std::vector<std::uint8_t> indices;  ///< width x height
  Palette palette{};                  ///< entries from `colours` on are zero
};

}  // namespace veldrin::import
