#pragma once
// The MAG encoder: the flag B pass (copy-position search and pixel data) and the flag A pass
// (packing), run as one operation that hands the writer the three encoded sections.

#include "encoder/geometry.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "tiff/image_data.h"
#include "tiff/image_info.h"

namespace veldrin {

/// Reads the image data once, line by line, and fills the store with flag A, flag B and the
/// pixel data; sets `flagBSize` and `pixelDataSize` of `header`. Prints the progress lines.
/// `store` must be fresh from allocateImageStore(info). Returns the sections as they lie in
/// `store`. Throws Failure(kImageDataEndedEarly) when the image data end before the last
/// line, Failure(kMemoryChunk) when a pixel chunk cannot be had, and Failure(kTooWide) for a
/// padded width beyond 2048 columns (which the TIFF reader refuses before).
MagSections encodeImage(ImageData& data, const ImageInfo& info, Console& console, ImageStore& store,
                        MagHeader& header);

/// The threads encodeImage takes for a picture: one. The encoder is bound by memory, not by
/// the processor: on the machines measured, strips on several threads (encodeImage with a
/// thread count) took as long as one thread or longer, in the program and in the encoder
/// benchmark alike, so the program starts no threads. The benchmark times both.
unsigned encoderThreads(const EncoderGeometry& geometry);

/// encodeImage with the given kernel in both passes, which the processor must be able to
/// run (see availableLineKernels), on `threads` threads: strips of columns on two or more
/// (see strip_encoder.h), as many as the picture has strips; the same bytes on any number.
MagSections encodeImage(ImageData& data, const ImageInfo& info, Console& console, ImageStore& store,
                        MagHeader& header, LineKernel kernel, unsigned threads = 1);

/// The sections of a finished encoding in `store`, read-only: flag A and flag B each with
/// the byte that makes its size even, and the pixel chunks.
MagSections encodedSections(const EncoderGeometry& geometry, const ImageStore& store,
                            const MagHeader& header);

}  // namespace veldrin
