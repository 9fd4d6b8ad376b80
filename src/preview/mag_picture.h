#pragma once
// A decoded MAG picture in the shapes the preview's outputs take: as shown on its screen,
// and as the 8-bit palette TIFF that veldrin converts back to the same MAG file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/picture.h"
#include "mag/mag_decoder.h"
#include "preview/png_writer.h"

namespace veldrin {

/// The picture as its screen shows it: a picture for a 200-line screen (screen mode bit 0)
/// gets every line twice. With `aspect`, the lines so shown are then repeated or left out,
/// each output line the nearest one, to round(lines x height / width) lines (at least one),
/// so that a square output pixel stands for the screen's pixel; the indices stay indices.
/// Without it any other picture is left as it is. Throws std::bad_alloc.
void showAsOnScreen(DecodedMag& mag, const std::optional<PixelAspect>& aspect = std::nullopt);

/// The decoded picture as the PNG writers take it; it refers to `mag`'s pixels and palette.
IndexedPicture indexedPictureOf(const DecodedMag& mag);

/// A picture as veldrin reads it from an uncompressed 8-bit palette TIFF.
struct VeldrinPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> indices;  ///< width x height, line by line
  RgbPalette palette{};               ///< 256 entries; those past a 16-colour file's are 0
  /// Set when the picture had to change to be taken: the English note, naming the file.
  std::string note;
};

/// The picture that veldrin, given it as a TIFF, stores as the same lines: the decoded
/// width, so that a width of 4k+2 gets back the two blank columns veldrin adds to it; the
/// lines as stored, not doubled. An odd width (veldrin takes even ones) gets one column of
/// index 0, as padding reads, with a note. Throws Failure (status 4) naming `name` ("-":
/// standard input) for an empty picture or one wider than veldrin takes (2048).
VeldrinPicture veldrinPictureOf(const DecodedMag& mag, const std::string& name);

}  // namespace veldrin
