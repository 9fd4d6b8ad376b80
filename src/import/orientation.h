#pragma once
// Turning a picture upright by its EXIF orientation, on the calling thread: libvips would
// turn it on its own worker threads, where the warnings of its decoding belong to no
// picture that can be named.

#include "import/palette_picture.h"

namespace veldrin::import {

/// The EXIF orientations 1 to 8: how the stored picture is to be turned to be shown.
/// 5 to 8 swap width and height; anything else but 2 to 8 leaves the picture as it is.
bool orientationSwaps(int orientation);

/// The picture as it is to be shown: `stored` mirrored and turned as `orientation` says.
RgbaPicture upright(RgbaPicture stored, int orientation);

}  // namespace veldrin::import
