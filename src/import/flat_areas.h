#pragma once
// The areas of one colour in a picture: a screenshot's panels and fills, which the remapping
// keeps one colour each rather than dithering them into a pattern.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/palette_picture.h"

namespace veldrin::import {

/// One byte a pixel, 1 where the pixel lies in an area of one colour (red, green and blue
/// alike; pixels joined left, right, up and down) of at least `least` pixels, else 0;
/// `least` from 1 to 255.
std::vector<std::uint8_t> oneColourAreas(const RgbaPicture& picture, std::size_t least);

}  // namespace veldrin::import
