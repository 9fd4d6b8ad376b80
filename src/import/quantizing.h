#pragma once
// Reducing a picture to 256 or 16 colours: a palette from libimagequant, refined, and every
// pixel remapped to it with dithering (remapping.h). Only veldrin-import links libimagequant.

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/palette_picture.h"

namespace veldrin::import {

/// How to reduce.
struct QuantizeRequest {
  int colours = 256;    ///< 256, or 16 with every channel a level 0-15 stored as level x 17
  float dither = 1.0f;  ///< 0 (none) to 1 (full)
  /// Threads one picture may use, 1 or more: 1 keeps it on the calling thread (for callers
  /// that run many pictures at once); 2 lets the refinement take a second processor.
  unsigned threads = 2;
};

/// Sets up libimagequant for the process: one thread, as its OpenMP threads gain little on
/// pictures of MAG size and spin while they wait. Call once, before quantize.
void startQuantizing();

/// libimagequant's refusal, as text.
struct QuantizeFailure {
  std::string text;
};

/// The picture on a palette of at most `request.colours` entries. A picture of no more
/// colours than that keeps exactly those colours, undithered; at 16 each channel is taken to
/// its nearest level x 17, unless two colours would meet on the same levels (they are then
/// dithered apart). In a picture of more colours, every area of one colour (kFlatAreaPixels
/// or more) comes out one colour, undithered, but at 16 colours the steps of a gradient
/// (see GradientSteps). Throws QuantizeFailure, and std::bad_alloc.
PalettePicture quantize(const RgbaPicture& picture, const QuantizeRequest& request);

/// The least area of one colour that quantize keeps one colour: a screenshot's smallest
/// fills, beside which a photograph's one-colour patches are few.
inline constexpr std::size_t kFlatAreaPixels = 16;

/// The nearest channel value a 16-colour palette holds: level x 17 for a level 0 to 15.
std::uint8_t nearestLevel(std::uint8_t channel);

}  // namespace veldrin::import
