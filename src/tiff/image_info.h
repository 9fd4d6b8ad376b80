#pragma once
// What the converter keeps of a TIFF file: the geometry, where the image data and the colour
// map lie, and the palette.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/picture.h"

namespace veldrin {

/// One strip of a file with several: its position and its length in bytes.
struct Strip {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

/// The facts of the TIFF image. Positions are unsigned 32-bit values held in a wider type,
/// so that -1 ("the file does not give it") is apart from every position.
struct ImageInfo {
  int byteOrder = -1;                 ///< 0 little-endian ("II"), 1 big-endian ("MM")
  std::int64_t directoryOffset = -1;  ///< position of the first directory
  std::int64_t stripOffset = -1;      ///< position of the image data (the first strip)
  std::int64_t colourMapOffset = -1;  ///< position of the colour map; 0 or -1: none
  std::int32_t paddedWidth = -1;      ///< width raised to a multiple of 4 (width + pad)
  std::int32_t height = -1;           ///< number of lines, 0 to 65535
  std::int16_t bitsPerSample = 8;     ///< low 16 bits of BitsPerSample; 8 when absent
  std::int32_t pad = 0;               ///< columns added to reach a multiple of 4: 0 or 2
  std::int32_t photometric = -1;      ///< PhotometricInterpretation; -1 when absent
  std::uint32_t samplesPerPixel = 1;  ///< SamplesPerPixel, only to explain a refusal
  /// With StripOffsets of count 1 (or none) this is empty and the image data run from
  /// `stripOffset` on. With several strips: the strips that hold the picture, in order, as
  /// the tables give them; strips of no length and strips past the picture are left out
  /// (when none holds anything, the first strip stands alone with no length).
  std::vector<Strip> strips;

  /// The image's own width, as the TIFF file gives it.
  std::int32_t width() const { return paddedWidth - pad; }
  /// The picture's geometry at 256 colours; a width or height the file does not give counts
  /// as 0.
  PictureGeometry geometry() const {
    const std::int32_t padded = std::max(paddedWidth, 0);
    return PictureGeometry{static_cast<std::size_t>(std::clamp(width(), 0, padded)),
                           static_cast<std::size_t>(padded),
                           static_cast<std::size_t>(std::max(height, 0)), ColourDepth::k256};
  }
};

}  // namespace veldrin
