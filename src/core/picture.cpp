/*
 * Rounds a line up to whole flag bytes, then converts pixels to bytes.
 */
#include "core/picture.h"

namespace veldrin {

PictureGeometry geometryOfPicture(std::size_t width, std::size_t height, ColourDepth depth) {
  const std::size_t flagPixels = depth == ColourDepth::k256 ? 4 : 8;
  const std::size_t pixelsPerByte = depth == ColourDepth::k256 ? 1 : 2;
  // At 16 colours a width of 641 becomes 648 pixels, so 324 bytes, where the line's own take 321.
  return PictureGeometry{width, (width + flagPixels - 1) / flagPixels * flagPixels / pixelsPerByte,
                         height, depth};
}

}  // namespace veldrin
