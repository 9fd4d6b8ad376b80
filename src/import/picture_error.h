#pragma once
// How far a remapped picture lies from its original as an eye a little way off sees it: the
// measures by which veldrin-import chooses among the palettes it tries.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "import/palette_picture.h"
#include "import/remapping.h"

namespace veldrin::import {

/// The sum over every pixel and channel of the squared difference between the original and
/// the remapped picture (indices into `palette`, one a pixel), both blurred by a 3 x 3 box
/// (the edges repeated), in units of 1/81 of a level squared.
std::uint64_t blurredError(const RgbaPicture& picture, std::span<const Rgb> palette,
                           std::span<const std::uint8_t> indices);

/// A colour in CIELAB: lightness, a, b (D65 white).
using Lab = std::array<double, 3>;

/// The CIELAB colour of an sRGB colour whose channels are given in ninths of a level, 0 to
/// 2295: the mean of a 3 x 3 box, as blurredError blurs.
Lab labOfNinths(int red, int green, int blue);

/// The CIELAB colours of every `stride`th pixel (1 or more) of the picture, in order.
std::vector<Lab> labColours(const RgbaPicture& picture, std::size_t stride);

/// The CIEDE2000 difference of two CIELAB colours (lightness, chroma and hue weighed 1).
double colourDifference(const Lab& first, const Lab& second);

/// The mean CIEDE2000 difference between the original and the remapped picture, both
/// blurred as blurredError blurs them, over every second pixel of every second line (the odd
/// columns on every other such line): the blurred pictures change little from one pixel to
/// the next.
double blurredColourDifference(const RgbaPicture& picture, std::span<const Rgb> palette,
                               std::span<const std::uint8_t> indices);

}  // namespace veldrin::import
