#pragma once
// The copy positions of a MAG flag. A flag k from 1 to 15 says that a unit (two pixels)
// equals the unit whose first column lies dx columns to the right and dy lines below it;
// both are never positive, so a copy always comes from pixels met earlier. Flag 0 says
// that the unit is stored in the pixel data.

#include <array>

namespace veldrin {

/// One copy position, in columns (pixels, which are bytes in 256 colours) and lines.
struct CopyPosition {
  int dx;
  int dy;
};

/// Indexed by the flag value; entry 0 is no copy position.
inline constexpr std::array<CopyPosition, 16> kCopyPositions = {{
    // {dx, dy}  flag
    {0, 0},    //  0: none, the unit is in the pixel data
    {-2, 0},   //  1
    {-4, 0},   //  2
    {-8, 0},   //  3
    {0, -1},   //  4
    {-2, -1},  //  5
    {0, -2},   //  6
    {-2, -2},  //  7
    {-4, -2},  //  8
    {0, -4},   //  9
    {-2, -4},  // 10
    {-4, -4},  // 11
    {0, -8},   // 12
    {-2, -8},  // 13
    {-4, -8},  // 14
    {0, -16},  // 15
}};

/// Lines above the current one that a copy position can reach.
inline constexpr int kCopyReachLines = 16;

}  // namespace veldrin
