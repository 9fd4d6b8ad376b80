#pragma once
// A palette by median cut: boxes of the picture's colours split where their pixels divide
// in half, each box standing for the middle of its range. The palettes k-means refines pull
// their entries to the dense colours; these reach to the edges of the picture's colours.

#include <vector>

#include "import/palette_picture.h"
#include "import/remapping.h"

namespace veldrin::import {

/// At most `colours` (1 to 256) colours for the picture, from its colours taken to cells of
/// five bits a channel: the box whose range in one channel is the widest (the first such box
/// on a tie) is split in that channel after the cells that hold half its pixels, until there
/// are `colours` boxes or each is one cell; each box gives the middle of its range. Empty
/// for an empty picture.
std::vector<Rgb> medianCutPalette(const RgbaPicture& picture, int colours);

}  // namespace veldrin::import
