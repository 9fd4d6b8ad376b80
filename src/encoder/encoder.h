#pragma once
// The MAG encoder: the flag B pass (copy-position search and pixel data) and the flag A pass
// (packing), run as one operation.

#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"
#include "tiff/image_data.h"
#include "tiff/image_info.h"

namespace veldrin {

/// Reads the image data once, line by line, and fills the store with flag A, flag B and the
/// pixel data; sets `flagBSize` and `pixelDataSize` of `header`. Prints the progress lines.
/// Throws Failure(kImageDataEndedEarly) when the image data end before the last line, and
/// Failure(kMemoryChunk) when a pixel chunk cannot be had.
void encodeImage(ImageData& data, const ImageInfo& info, Console& console, ImageStore& store,
                 MagHeader& header);

}  // namespace veldrin
