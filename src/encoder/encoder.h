#pragma once
// The MAG encoder: the flag B pass (copy-position search and pixel data) and the flag A pass
// (packing), run as one operation.

#include "encoder/flag_b_pass.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"
#include "tiff/image_data.h"
#include "tiff/image_info.h"

namespace veldrin {

/// Reads the image data once, line by line, and fills the store with flag A, flag B and the
/// pixel data; sets `flagBSize` and `pixelDataSize` of `header`. Prints the progress lines.
/// `store` must be fresh from allocateImageStore(info). Throws Failure(kImageDataEndedEarly)
/// when the image data end before the last line, Failure(kMemoryChunk) when a pixel chunk
/// cannot be had, and Failure(kTooWide) for a padded width beyond 2048 columns (which the
/// TIFF reader refuses before).
void encodeImage(ImageData& data, const ImageInfo& info, Console& console, ImageStore& store,
                 MagHeader& header);

/// encodeImage with the given kernel in both passes, which the processor must be able to
/// run (see availableLineKernels in encoder/line_kernel.h).
void encodeImage(ImageData& data, const ImageInfo& info, Console& console, ImageStore& store,
                 MagHeader& header, LineKernel kernel);

}  // namespace veldrin
