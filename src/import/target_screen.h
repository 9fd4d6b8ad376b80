#pragma once
// The screen a picture is made for: the shape of its pixels, and the size a picture of
// square pixels takes there when it is to look as it does in its file.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/picture.h"

namespace veldrin::import {

/// The lines of the PC-98's graphics screen, and of its mode that shows each line twice.
inline constexpr int kFullScreenLines = 400;
inline constexpr int kHalfScreenLines = 200;

/// Columns and lines.
using PixelBox = std::array<std::uint32_t, 2>;

/// The pixel of a stored line, from `aspect`, the pixel of the 400-line screen: the
/// 200-line screen shows each line twice, so its pixels are twice as tall.
PixelAspect linePixel(PixelAspect aspect, std::optional<int> screenLines);

/// The box a picture is fitted into: --fit's, with at most the screen's lines; nothing when
/// neither is given. Without --fit its columns are the MAG file's limit.
std::optional<PixelBox> screenBox(const std::optional<PixelBox>& fit,
                                  std::optional<int> screenLines);

/// What --machine NAME stands for. An option the command line gives as well takes the place
/// of its part, wherever it stands.
struct Machine {
  std::string_view name;
  int colours;         ///< 16 (4 bits a channel) or 256
  PixelBox fit;        ///< the whole screen, in its pixels
  PixelAspect aspect;  ///< of the 400-line screen
};

/// The PC-98 shows 640 x 400 pixels on a screen of 4:3, so its pixels are 5:6. Its 16
/// colours come from an analogue palette of 4 bits a channel; the 256-colour mode of its
/// later models has 8 bits a channel, on the same screen.
inline constexpr std::array<Machine, 2> kMachines{{
    {"pc98", 16, {640, 400}, {5, 6}},
    {"pc98-256", 256, {640, 400}, {5, 6}},
}};

/// The machine of that name in kMachines; nothing for any other.
const Machine* findMachine(std::string_view name);

/// The columns and lines a picture of `width` x `height` square pixels takes on pixels of
/// `aspect` so that it shows in its own proportions: as large as fits `box` (when given)
/// with neither axis enlarged, each side rounded to the nearest whole number (a half up)
/// and at least 1. The sizes are exact fractions of the arguments' products, so a picture
/// that fits exactly gets exactly the box.
PixelBox shownSize(std::uint64_t width, std::uint64_t height, PixelAspect aspect,
                   const std::optional<PixelBox>& box);

}  // namespace veldrin::import
