#pragma once
// Reading any picture libvips reads, as 8-bit sRGB on a background colour, shrunk where
// asked or where the MAG file needs it. Only veldrin-import links libvips.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/palette_picture.h"

namespace veldrin::import {

/// What to make of the picture on loading.
struct LoadRequest {
  /// Shrink to fit inside this box (width, height), keeping the aspect ratio; never enlarge.
  std::optional<std::array<std::uint32_t, 2>> fit;
  std::array<std::uint8_t, 3> background{};  ///< red, green, blue under transparent pixels
};

/// A picture as loaded, with the notes worth telling the user.
struct LoadedPicture {
  RgbaPicture picture;             ///< every alpha 255
  std::vector<std::string> notes;  ///< e.g. a shrink the program chose itself
};

/// Why a picture could not be had: the file cannot be opened, or is no picture libvips reads.
struct LoadFailure {
  std::string text;  ///< one line, naming the file
};

/// Starts libvips; false (with its reason in `error`) when it cannot. Call once, before
/// loadPicture; stopPictureLoading ends it.
bool startPictureLoading(const char* programName, std::string& error);
void stopPictureLoading();

/// Loads `path`: turned upright by its EXIF orientation, converted to sRGB (CMYK and
/// embedded profiles included), 16-bit channels to 8, transparency laid on the background,
/// shrunk to fit the request's box and always within kMaxWidth x kMaxHeight (with a note
/// when that shrink was not asked for). JPEG and some other loaders shrink while decoding,
/// so a large file never needs its full size in memory. Throws LoadFailure.
LoadedPicture loadPicture(const std::string& path, const LoadRequest& request);

}  // namespace veldrin::import
