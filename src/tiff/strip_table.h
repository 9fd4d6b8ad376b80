#pragma once
// Files whose image data lie in several strips: the tables of strip positions and lengths.

#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "tiff/image_info.h"
#include "tiff/tiff_format.h"

namespace veldrin::tiff {

/// What the directory walk keeps of the entries that locate the strips (the last of each).
struct StripFields {
  std::optional<Entry> offsets;               ///< StripOffsets
  std::optional<Entry> byteCounts;            ///< StripByteCounts
  std::optional<std::uint32_t> rowsPerStrip;  ///< RowsPerStrip, as decoded
};

/// With a StripOffsets count above 1, fills `info.strips` from the tables and sets
/// `info.stripOffset` to the first strip's position; otherwise does nothing. A strip's
/// length comes from StripByteCounts when its count matches and its type is SHORT or LONG,
/// else from RowsPerStrip lines of the image's own width (the last strip the rest).
/// Needs `info` with width, height and byte order. Throws Failure kNoImageData when the
/// positions are not SHORT or LONG or no lengths can be had, kTiffEndedEarly when the file
/// ends inside a table, kTiffUnreadable when a table cannot be positioned at.
void readStripTables(InputStream& tiff, const StripFields& fields, ImageInfo& info);

}  // namespace veldrin::tiff
