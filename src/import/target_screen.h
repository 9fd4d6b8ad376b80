#pragma once
// The screen a picture is made for: the shape of its pixels, and the size a picture of
// square pixels takes there when it is to look as it does in its file.

#include <array>
#include <cstdint>
#include <optional>

namespace veldrin::import {

/// The shape of a pixel on the screen, width:height; 5:6 is a little taller than wide.
struct PixelAspect {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool square() const { return width == height; }
  bool operator==(const PixelAspect&) const = default;
};

/// Columns and lines.
using PixelBox = std::array<std::uint32_t, 2>;

/// The columns and lines a picture of `width` x `height` square pixels takes on pixels of
/// `aspect` so that it shows in its own proportions: as large as fits `box` (when given)
/// with neither axis enlarged, each side rounded to the nearest whole number (a half up)
/// and at least 1. The sizes are exact fractions of the arguments' products, so a picture
/// that fits exactly gets exactly the box.
PixelBox shownSize(std::uint64_t width, std::uint64_t height, PixelAspect aspect,
                   const std::optional<PixelBox>& box);

}  // namespace veldrin::import
