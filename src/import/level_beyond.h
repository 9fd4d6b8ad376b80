#pragma once
// A 16-colour palette on the 4-bit levels with one entry moved to the level beyond another:
// k-means on the levels rounds the mean of each entry's pixels to its nearest level, and
// where no entry lies past that mean the dithering cannot reach it (a dark background of
// 10,8,3 under an entry of 17,17,0, with nothing darker, stays 17,17,0).

#include <optional>
#include <span>
#include <vector>

#include "import/palette_picture.h"
#include "import/remapping.h"

namespace veldrin::import {

/// How far (in levels of 0 to 255) the mean of an entry's pixels must lie from it in a
/// channel for the level beyond to be taken in that channel.
inline constexpr int kBeyondFrom = 3;

/// Of the entries (each on the levels x 17) whose pixels' mean lies more than kBeyondFrom
/// off in some channel, the one whose pixels lie farthest from it in all (their count times
/// the squared distance of their mean) gives its level beyond the mean, one level of 17 on in
/// each such channel, to the entry nearest to the fewest pixels (the first of those on a tie);
/// every fourth pixel of the picture is counted. Nothing where no entry's level beyond is
/// new to the palette.
std::optional<std::vector<Rgb>> withLevelBeyond(const RgbaPicture& picture,
                                                std::span<const Rgb> palette);

}  // namespace veldrin::import
