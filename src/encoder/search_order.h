#pragma once
// The order in which the encoder tries the copy positions for a unit. Not part of the
// format: a reader accepts any choice. The order is fixed all the same, because the bytes
// of every converted file depend on it.

#include <array>

namespace veldrin {

/// Flags in the order they are tried; the first that matches wins (after the preferred
/// candidate, the position that the unit above chose).
inline constexpr std::array<unsigned char, 15> kSearchOrder = {1, 4,  5,  6,  7,  9, 10, 2,
                                                               8, 11, 12, 13, 14, 3, 15};

}  // namespace veldrin
