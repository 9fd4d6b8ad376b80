#pragma once
// The areas of one colour in a picture: a screenshot's panels and fills, which the remapping
// keeps one colour each rather than dithering them into a pattern.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/palette_picture.h"

namespace veldrin::import {

/// Whether the steps of a gradient count as areas: an area is a step where more than half
/// of the pixels next to it (left, right, up and down, of another colour) lie at most
/// kStepLevels from its colour in each channel. A photograph's smooth sky or fog is made of
/// such steps, which kept one colour each become bands.
enum class GradientSteps { kKept, kLeftOut };
inline constexpr int kStepLevels = 2;

/// One byte a pixel, 1 where the pixel lies in an area of one colour (red, green and blue
/// alike; pixels joined left, right, up and down) of at least `least` pixels, else 0;
/// `least` from 1 to 255.
std::vector<std::uint8_t> oneColourAreas(const RgbaPicture& picture, std::size_t least,
                                         GradientSteps steps = GradientSteps::kKept);

}  // namespace veldrin::import
