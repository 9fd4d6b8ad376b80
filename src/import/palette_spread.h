#pragma once
// How far a palette's colours spread off the line they lie along most: greys, or a ramp of
// one hue, lie on a line, and a dithering over them can move grain into no other hue.

#include <span>

#include "import/remapping.h"

namespace veldrin::import {

/// The square root of the ratio of the second to the first eigenvalue of the covariance of
/// the entries' channels: 0 where they lie on one line (greys, one hue's ramp, a single
/// colour), 1 where they spread alike in two directions or more.
double spreadOffLine(std::span<const Rgb> palette);

}  // namespace veldrin::import
