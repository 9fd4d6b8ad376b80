#pragma once
// The palette: read from the file's colour map, or built when the file has none.

#include <cstdint>

#include "platform/console.h"
#include "platform/files.h"
#include "tiff/image_info.h"

namespace veldrin::tiff {

/// Reads the 768 colour map values at `info.colourMapOffset` and keeps the high byte of
/// each. Throws Failure kPaletteUnreadable when the stream cannot be positioned there and
/// kTiffEndedEarly when the file ends before the last value. Lists the palette when
/// `listing` is set.
void loadColourMap(InputStream& tiff, const ImageInfo& info, bool listing, Console& console,
                   Palette& palette);

/// Fills the palette for a file without colour map: grey levels for BlackIsZero (1) and
/// WhiteIsZero (0), else 8 green, 8 red and 4 blue levels with pixel bits GGGRRRBB.
/// Lists the palette when `listing` is set. Cannot fail.
void buildDefaultPalette(std::int32_t photometric, bool listing, Console& console,
                         Palette& palette);

}  // namespace veldrin::tiff
