#pragma once
// Writing a 256-colour picture as a PNG file, through libpng. Only the preview program links
// this; the converter itself keeps to the standard library.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/files.h"

namespace veldrin {

/// 256 colours as red, green, blue bytes per entry, indexed by pixel value.
using RgbPalette = std::array<std::array<std::uint8_t, 3>, 256>;

/// A picture of palette indices, line by line from the top, `width` per line.
struct IndexedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;  ///< width x height indices
  const RgbPalette* palette = nullptr;   ///< the colour of every index
};

/// Writes the picture to `out` as an 8-bit RGB PNG, every pixel the colour of its index,
/// with the tEXt chunk Software = "veldrin-preview <version>" before the pixels.
/// Returns the reason when it cannot: an empty picture (PNG needs at least one pixel), pixels
/// that do not match the size, a refusal of libpng, or a write to `out` that fails. Returns
/// nothing when the whole PNG has been handed to `out`; the caller still closes it.
std::optional<std::string> writeRgbPng(OutputStream& out, const IndexedPicture& picture);

}  // namespace veldrin
