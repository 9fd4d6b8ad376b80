#pragma once
// Reading any picture libvips reads, as 8-bit sRGB on a background colour, shrunk where
// asked or where the MAG file needs it. Only veldrin-import links libvips.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/palette_picture.h"
#include "import/target_screen.h"

namespace veldrin::import {

/// The most pixels (width x height as the file stores them) a picture may have unless the
/// user raises the limit (--max-pixels): what a MAG picture of this size could come from.
inline constexpr std::uint64_t kDefaultMaxPixels = 100'000'000;

/// What to make of the picture on loading.
struct LoadRequest {
  /// Shrink to fit inside this box (columns, lines) of the screen's pixels, keeping the
  /// picture's proportions as the screen shows it; never enlarge.
  std::optional<PixelBox> fit;
  /// The shape of the screen's pixels: a picture for pixels that are not square is scaled
  /// more one way than the other (see shownSize), within the box and the MAG file's limits.
  PixelAspect aspect;
  std::array<std::uint8_t, 3> background{};  ///< red, green, blue under transparent pixels
  /// A picture of more pixels than this, by its header, is refused before it is decoded.
  std::uint64_t maxPixels = kDefaultMaxPixels;
  /// The frame or page to load, 0 the first (as libvips and ImageMagick count them).
  int page = 0;
  /// Keep what can be read of a damaged picture (with a note of how much was missing)
  /// instead of refusing it.
  bool acceptDamaged = false;
};

/// A picture as loaded, with what is worth telling the user. Every line names the file and
/// is ready to print after the program's name.
struct LoadedPicture {
  RgbaPicture picture;             ///< every alpha 255
  std::vector<std::string> notes;  ///< e.g. a shrink the program chose itself, a first frame
  /// libvips's own warnings about this picture folded into one line
  /// ("page.png: warning: iCCP: invalid rendering intent (and 6 more)"); empty when none.
  std::string warning;
};

/// Starts libvips for the process: its untrusted loaders blocked but for those allowed by
/// the kind of file, and its warnings caught for the picture whose thread meets them. False
/// (with its reason in `error`) when it cannot. Call once, before any loadPicture;
/// stopPictureLoading ends it.
bool startPictureLoading(const char* programName, std::string& error);
void stopPictureLoading();

/// Loads the picture named `name` ("-": standard input, which may be a pipe): turned upright
/// by its EXIF orientation, converted to sRGB (CMYK and embedded profiles included), 16-bit
/// channels to 8, transparency laid on the background, shaped for the request's pixels,
/// shrunk to fit the request's box and always within kMaxWidth x kMaxHeight (with a note
/// when that shrink was not asked for).
/// Only a regular file or standard input is read, whole, and at most the bytes a picture of
/// maxPixels can need; a FIFO, device, socket or folder is refused at once, without waiting.
/// The kinds read are JPEG, PNG, GIF, WebP, TIFF, HEIF, PNM, SVG and BMP.
/// Safe to call from several threads at once, each for its own picture. Throws
/// Failure(ExitStatus::kOpen) when the file cannot be opened, and Failure(kRefused) when it
/// is no picture that can be read, is damaged, or is too large.
LoadedPicture loadPicture(const std::string& name, const LoadRequest& request);

/// loadPicture on bytes held in memory; `name` is what the messages call them ("-":
/// standard input).
LoadedPicture loadPictureFromMemory(std::span<const unsigned char> bytes, const std::string& name,
                                    const LoadRequest& request);

}  // namespace veldrin::import
