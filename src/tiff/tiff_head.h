#pragma once
// The TIFF reader: the head of the file, its first directory, the subset of TIFF the
// converter accepts, and the palette.

#include "platform/console.h"
#include "platform/files.h"
#include "tiff/image_info.h"

namespace veldrin {

/// Reads the head and first directory of a TIFF file that has just been opened, fills `info`
/// and `palette`, and with `detailListing` prints the listing of the directory and
/// the palette. Throws Failure with the reader's message when the file is refused: at the
/// head or the directory before anything is listed, at the refused entry during the walk
/// (after its listing line), or in the tests after the walk. The stream's position is left
/// anywhere; the caller positions it at `info.stripOffset`.
void readTiffHead(InputStream& tiff, bool detailListing, Console& console, ImageInfo& info,
                  Palette& palette);

}  // namespace veldrin
