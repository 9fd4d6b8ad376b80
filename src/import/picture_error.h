#pragma once
// How far a remapped picture lies from its original as an eye a little way off sees it: the
// measure by which veldrin-import chooses among the palettes it tries.

#include <cstdint>
#include <span>

#include "import/palette_picture.h"
#include "import/remapping.h"

namespace veldrin::import {

/// The sum over every pixel and channel of the squared difference between the original and
/// the remapped picture (indices into `palette`, one a pixel), both blurred by a 3 x 3 box
/// (the edges repeated), in units of 1/81 of a level squared.
std::uint64_t blurredError(const RgbaPicture& picture, std::span<const Rgb> palette,
                           std::span<const std::uint8_t> indices);

}  // namespace veldrin::import
