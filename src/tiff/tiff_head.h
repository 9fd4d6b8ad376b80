#pragma once
// The TIFF reader: the head of the file, its first directory, the subset of TIFF the
// converter accepts, and the palette.

#include "driver/conversion_settings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tiff/image_info.h"

namespace veldrin {

/// Reads the head and first directory of a TIFF file that has just been opened, fills `info`
/// and `palette`, and with `settings.detailListing` prints the listing of the directory and
/// the palette. Throws Failure with the reader's message when the file is refused.
void readTiffHead(InputStream& tiff, const ConversionSettings& settings, Console& console,
                  ImageInfo& info, Palette& palette);

}  // namespace veldrin
