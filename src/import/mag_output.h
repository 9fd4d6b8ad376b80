#pragma once
// From a picture reduced to a palette to the bytes of its MAG file, through the encoder
// and the MAG writer that veldrin uses.

#include <vector>

#include "import/palette_picture.h"
#include "mag/mag_writer.h"

namespace veldrin::import {

/// The whole MAG file of `picture`: 256 colours at one byte a pixel, or 16 colours at
/// two pixels a byte, with the texts and origin of `fields` (its x origin a multiple of 4,
/// or of 8 at 16 colours; its comment without a byte 0x1A). The picture must be 1 to 2048
/// pixels wide and 1 to 65535 high. Throws Failure (kMemoryFlags, kMemoryChunk) when memory
/// is short.
std::vector<unsigned char> encodeMagFile(const PalettePicture& picture, const MagFields& fields);

}  // namespace veldrin::import
