#pragma once
// The words every floor above shares about a picture of palette indices: its colours and
// its shape, as the reader, the import, the encoder and the writer all see it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace veldrin {

/// One colour of the palette, each component 0 to 255.
struct PaletteEntry {
  std::int16_t red = 0;
  std::int16_t green = 0;
  std::int16_t blue = 0;
};

/// The 256 colours of the pixel values 0 to 255.
using Palette = std::array<PaletteEntry, 256>;

/// The shape of a pixel on the screen a picture is shown on, width:height: 5:6 where a
/// 640 x 400 picture fills a 4:3 screen, a little taller than wide.
struct PixelAspect {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool square() const { return width == height; }
  bool operator==(const PixelAspect&) const = default;
};

/// How many colours a picture has, which sets how its pixels lie in a line's bytes.
enum class ColourDepth {
  k256,  ///< one pixel a byte
  k16,   ///< two pixels a byte, the left one in the high nibble
};

/// The shape of a picture as the encoder and the writer take it.
struct PictureGeometry {
  std::size_t width = 0;  ///< the picture's own width in pixels
  /// The bytes of an encoded line: the line's own bytes filled up with zeros to a multiple
  /// of 4, so that a flag byte (two units of two bytes) never straddles two lines.
  std::size_t paddedWidth = 0;
  std::size_t height = 0;  ///< lines
  ColourDepth depth = ColourDepth::k256;

  /// The bytes a line of the picture itself takes: one pixel a byte, or two.
  std::size_t ownBytes() const { return depth == ColourDepth::k256 ? width : (width + 1) / 2; }
};

/// The geometry of a picture of `width` x `height` pixels at `depth`, its lines filled up to
/// whole flag bytes: 4 pixels at 256 colours, 8 at 16.
PictureGeometry geometryOfPicture(std::size_t width, std::size_t height, ColourDepth depth);

}  // namespace veldrin
