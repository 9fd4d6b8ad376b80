#pragma once
// Refining a palette in CIELAB: k-means steps whose distances and means are taken as the eye
// sees colour, which keep the hues that steps on the squared sRGB distance trade for
// brightness.

#include <span>
#include <vector>

#include "import/picture_error.h"
#include "import/remapping.h"

namespace veldrin::import {

/// The sRGB colour of a CIELAB colour (D65 white), each channel rounded, and with `levels`
/// taken to its nearest level x 17; a colour outside the sRGB gamut is taken to its edge
/// first, channel by channel.
Rgb colourOfLab(const Lab& colour, bool levels);

/// Up to `steps` k-means steps on a palette of 1 to 256 entries: each sample (the picture's
/// colours in CIELAB, labColours) goes to the entry nearest to it in CIELAB (the lowest index
/// on a tie), and each entry moves to colourOfLab of its samples' mean, with `levels` on the
/// levels. An entry no sample is nearest to stays, and so does one that would become the
/// colour of another entry. At most `threads` threads, the same result on any number.
void refineInLab(std::span<const Lab> samples, std::vector<Rgb>& palette, int steps, bool levels,
                 unsigned threads = 2);

}  // namespace veldrin::import
