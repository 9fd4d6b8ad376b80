#pragma once
// A search over a dithered picture's indices that brings it nearer its original as an eye a
// little way off sees it: error diffusion looks only ahead, so it leaves grain that neither
// lowers the blurred error nor keeps each pixel's brightness.

#include <cstdint>
#include <span>

#include "import/palette_picture.h"
#include "import/remapping.h"

namespace veldrin::import {

/// What searchBlurred weighs against the blurred error.
struct BlurredSearch {
  /// One byte a pixel, or empty: a pixel marked non-zero keeps its index.
  std::span<const std::uint8_t> kept;
  /// The pixels of a MAG unit (2 at 256 colours, 4 at 16), for copyWeight.
  int unitPixels = 2;
  /// The weights of the blurred pictures' squared difference in sRGB levels and in squared
  /// CIEDE2000 (near each original colour taken as a quadratic form in the change of sRGB
  /// levels), in the same units: with few colours the sRGB error trades hues for brightness.
  double rgbWeight = 1;
  double labWeight = 0;
  /// The weight of each pixel's own squared luma error, in levels squared, beside the
  /// squared error of the blurred pictures: grain the blur hides still shows up close.
  double lumaWeight = 0;
  /// What an index is worth where it repeats the pixel a unit aside or on the line above
  /// or below, more where the rest of its unit repeats that place too, in the same units:
  /// the MAG file copies a unit that repeats.
  double copyWeight = 0;
  /// How many times every pixel is looked at.
  int sweeps = 2;
  /// After the sweeps, this many passes over the units, with a sweep more between each two.
  /// A pass gives a unit that repeats no earlier unit at a MAG copy position the indices of
  /// the one such unit whose copy costs least, where that costs less than `unitWorth` (in
  /// the same units): changing a whole unit at once reaches copies that a pixel's own change
  /// never pays for.
  int unitPasses = 0;
  double unitWorth = 0;
};

/// Lowers, pixel by pixel, the cost of the picture (`indices` into `palette`, one a pixel):
/// the squared difference between the original and the picture, both blurred by a 3 x 3
/// box (the edges repeated, as blurredError measures), plus the weights of `choices`. A pixel
/// takes the entry nearest to the colour that would make its box's error nothing, or the
/// index it would repeat for the MAG file, where that lowers the cost; then the passes over
/// the units that `choices` asks for. The lines are swept alternately right and left, the
/// picture's halves at once on two threads where `threads` allows, with the same result on
/// any number.
void searchBlurred(const RgbaPicture& picture, std::span<const Rgb> palette,
                   std::span<std::uint8_t> indices, const BlurredSearch& choices,
                   unsigned threads = 2);

}  // namespace veldrin::import
