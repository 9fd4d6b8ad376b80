#pragma once
// Writing a picture of palette indices as a PNG file: as 8-bit RGB through libpng, or as a
// palette PNG that keeps every index. Only the preview program links this; the converter
// itself keeps to the standard library.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
  /// The entries the picture's file holds: 256, or 16 for a picture of 16 or 8 colours.
  std::uint32_t colours = 256;
};

/// Writes the picture to `out` as an 8-bit RGB PNG, every pixel the colour of its index,
/// with the tEXt chunk Software = "veldrin-preview <version>" before the pixels.
/// Returns the reason when it cannot: an empty picture (PNG needs at least one pixel), pixels
/// that do not match the size, a refusal of libpng, or a write to `out` that fails. Returns
/// nothing when the whole PNG has been handed to `out`; the caller still closes it.
std::optional<std::string> writeRgbPng(OutputStream& out, const IndexedPicture& picture);

/// Writes the picture to `out` as a palette PNG (colour type 3): the first `colours` entries
/// of the palette, and every pixel's index, 4 bits a pixel at 16 colours and 8 at 256; a
/// tEXt chunk `Software` holds `software`. The filter (one for the whole picture) is the
/// one that compresses a sample of the lines best; libdeflate compresses. Returns the
/// reason when it cannot: an empty picture, pixels that do not match the size, an index
/// beyond the palette's entries, memory that is short, or a write to `out` that fails.
/// Returns nothing when the whole PNG has been handed to `out`; the caller still closes it.
std::optional<std::string> writeIndexPng(OutputStream& out, const IndexedPicture& picture,
                                         std::string_view software);

}  // namespace veldrin
