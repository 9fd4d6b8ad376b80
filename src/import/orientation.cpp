/*
 * Builds the upright copy by walking the shown picture and asking, for each place, which stored
 * pixel belongs there, so each shown pixel is written exactly once. The size and the switch must
 * agree on which orientations swap: in cases 5 to 8, x runs over the stored height and y over the
 * stored width.
 */
#include "import/orientation.h"

#include <cstring>

namespace veldrin::import {

bool orientationSwaps(int orientation) { return orientation >= 5 && orientation <= 8; }

RgbaPicture upright(RgbaPicture stored, int orientation) {
  if (orientation < 2 || orientation > 8) return stored;
  const std::size_t w = stored.width;
  const std::size_t h = stored.height;
  RgbaPicture shown;
  shown.width = orientationSwaps(orientation) ? stored.height : stored.width;
  shown.height = orientationSwaps(orientation) ? stored.width : stored.height;
  shown.rgba.resize(stored.rgba.size());
  for (std::size_t y = 0; y < shown.height; ++y) {
    for (std::size_t x = 0; x < shown.width; ++x) {
      // The stored pixel that is shown at (x, y).
      std::size_t sx = x;
      std::size_t sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        // A quarter turn clockwise: of a stored 3 x 2 picture, shown 2 x 3, (0, 0) comes from (0,
        // 1), the bottom left.
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      std::memcpy(&shown.rgba[(y * shown.width + x) * 4], &stored.rgba[(sy * w + sx) * 4], 4);
    }
  }
  return shown;
}

}  // namespace veldrin::import
