#pragma once
// The pixels of a picture through libvips's pipeline (shrunk to the box, upright as stored,
// sRGB, 8-bit RGB), pulled strip by strip on the calling thread, so that every warning of
// the picture reaches that thread's log.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/load_messages.h"
#include "import/loader_choice.h"
#include "import/palette_picture.h"
#include "import/vips_handles.h"

namespace veldrin::import {

/// What makes one attempt at the pixels.
struct Plan {
  Loader loader;
  bool paged = false;  ///< the loader takes page and n
  int page = 0;
  int boxWidth = 1;
  int boxHeight = 1;
  /// The box is the size to make, not one to fit in: for pixels that are not square, the
  /// picture's own proportions are not kept.
  bool exactSize = false;
  int jpegShrink = 1;
  std::array<std::uint8_t, 3> background{};
  /// A PNM picture of fewer rows than its header says: read from these bytes, which hold
  /// only the rows present, and laid at this row of a black picture of the full height.
  std::optional<std::vector<unsigned char>> pnmRows;
  int pnmTop = 0;
  int fullWidth = 0;
  int fullHeight = 0;
  int orientation = 1;  ///< turned upright after the pixels (see orientation.h)
};

/// The loader's options: strict (fail on an error) or taking what can be read, the page of
/// the plan, and a shrink on decoding.
std::string optionsFor(const Plan& plan, bool strict, int shrink = 1);

/// The header alone: the size and pages, nothing decoded. Nothing when libvips refuses it.
Image openHeader(std::span<const unsigned char> bytes, const Loader& loader,
                 const std::string& options);

/// Why an attempt stopped: at the header or a step before the pixels (row -1), or at a row.
struct Trouble {
  int row = -1;
  std::string reason;
};

/// Computes the picture of `bytes` by `plan` into `picture` (every alpha 255, as stored: not
/// yet turned upright). Nothing when every pixel was computed, else where and why it
/// stopped, with the rows before it in `picture`.
std::optional<Trouble> attempt(std::span<const unsigned char> bytes, const Plan& plan, bool strict,
                               RgbaPicture& picture, const LoadTicket& ticket,
                               const WarningLog& warnings);

}  // namespace veldrin::import
