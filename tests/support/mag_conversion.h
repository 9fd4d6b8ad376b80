#pragma once
// Converting a picture to a MAG file in-process, as the driver's conversion sequence does:
// allocate the store, encode the image data read from memory, write the file to memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "support/console_bytes.h"
#include "tiff/image_info.h"

namespace veldrin::test {

/// A picture as the TIFF reader hands it over: its own width and height and its pixels.
struct MagPicture {
  int width = 0;  ///< own width, even (the reader refuses odd widths)
  int height = 0;
  /// width x height palette indices, line by line; fewer bytes make the data end early.
  std::vector<unsigned char> pixels;
  Palette palette{};
};

/// The options of a conversion that the writer reads, and the medium it writes to.
struct MagOptions {
  int readOriginX = 0;
  int readOriginY = 0;
  std::string userName = "tester";  ///< cut or filled to the 18-byte field
  std::string comment;              ///< empty: no comment
  /// The output fails once it holds this many bytes, like a medium that fills up.
  std::size_t outputCapacity = SIZE_MAX;
};

/// What a conversion left behind.
struct MagConversion {
  std::optional<Message> failure;   ///< the failure the run would end with, or nothing
  std::string console;              ///< console bytes (Shift_JIS, CR LF), failure text included
  std::vector<unsigned char> file;  ///< the bytes that reached the output
  ImageInfo info;                   ///< the geometry the encoder was given
  Palette palette{};                ///< the palette the writer was given
  ImageStore store;                 ///< as the writer left it (not released)
  MagHeader header;
};

/// The ImageInfo the TIFF reader gives for an image of this own width and height: width
/// raised to a multiple of 4 with a pad of 0 or 2. Throws std::invalid_argument for an odd
/// or negative width.
ImageInfo imageInfoFor(int width, int height);

/// Converts the picture, reading its pixels from a MemoryInput through ImageData.
MagConversion convertToMag(const MagPicture& picture, const MagOptions& options = {});

/// Converts a whole TIFF file held in memory: reads its head (as the driver does), stands at
/// the image data and converts. A refusal of the reader is returned as the failure.
MagConversion convertTiffToMag(std::span<const unsigned char> tiff, const MagOptions& options = {});

/// A picture whose first `stored` units (in reading order) differ from each other and from
/// (0, 0), and whose other units repeat the unit to their left (above, at a line's start):
/// exactly `stored` units go to the pixel data. Needs a width of 4k, stored <= 65535 and
/// at least the first line stored.
MagPicture pictureStoringUnits(int width, int height, std::size_t stored);

/// A palette whose entries all differ in each component: entry n is red n, green
/// 255 - n, blue (n * 7) mod 256.
Palette distinctPalette();

}  // namespace veldrin::test
