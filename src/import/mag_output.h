#pragma once
// From a picture reduced to a palette to the bytes of its MAG file, through the encoder
// and the MAG writer that veldrin uses.

#include <string>
#include <vector>

#include "import/palette_picture.h"

namespace veldrin::import {

/// The texts and the position a MAG file carries besides the picture.
struct MagFields {
  int originX = 0;  ///< a multiple of 4, or of 8 at 16 colours; -32768 to 32767
  int originY = 0;  ///< -32768 to 32767
  /// The 18-byte user name field, finished: the name's bytes followed by blanks.
  std::string userNameField = std::string(18, ' ');
  std::string comment;  ///< empty: no comment; holds no byte 0x1A
};

/// The whole MAG file of `picture`: 256 colours at one byte a pixel, or 16 colours at
/// two pixels a byte. The picture must be 1 to 2048 pixels wide and 1 to 65535 high.
/// Throws Failure (kMemoryFlags, kMemoryChunk) when memory is short.
std::vector<unsigned char> encodeMagFile(const PalettePicture& picture, const MagFields& fields);

}  // namespace veldrin::import
