#pragma once
// A picture reduced to a palette as the TIFF file veldrin accepts: little-endian, one
// uncompressed strip of one byte a pixel, and a colour map of 256 entries.
//
//   offset   size          content
//   0        8             "II", 42, directory offset 8
//   8        2 + 12 n + 4  the directory: n entries in tag order, then 0 (no next one)
//   ...      1536          ColorMap: 256 red, 256 green, 256 blue values, 16 bits each
//   ...      W x H         the pixels, line by line
//
// The colour map keeps each 8-bit channel c as c x 257, so its high byte (which veldrin
// reads) is c again.

#include <string>
#include <vector>

#include "import/palette_picture.h"

namespace veldrin::import {

/// The TIFF file of `picture`. veldrin needs an even width, so a picture of an odd width
/// gets one more column, a copy of its last; `widened` tells whether it did.
std::vector<unsigned char> encodeTiffFile(const PalettePicture& picture, bool& widened);

}  // namespace veldrin::import
