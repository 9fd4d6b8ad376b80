#pragma once
// Both encoder passes on several threads, the picture cut into strips of columns.
//
// A unit's match mask depends only on pixels, and the choice between positions carries the
// preferred candidate down each column, never across columns; so strips of whole lane
// groups can run down all lines on their own threads and choose the same flags as one
// thread. Each strip also packs its own flag A bits and flag B bytes: the raw flag byte a
// line above lies in the same strip. The lines go in bands; after each band the packed
// bytes and stored units of every line and strip are placed at the prefix sums of their
// counts, in picture order, by all threads at once, while the next band is encoded.

#include <cstddef>

#include "encoder/geometry.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"
#include "tiff/image_data.h"

namespace veldrin {

/// Columns of units a strip holds a multiple of: whole lane groups of both kernels.
inline constexpr std::size_t kStripUnitStep = 32;

/// The strips a picture of this geometry is cut into for `threads` threads, one of which
/// reads: one per other thread, but no strip narrower than kStripUnitStep units (the last
/// may be). 0 for fewer than 2 threads.
std::size_t stripCount(const EncoderGeometry& geometry, unsigned threads);

/// Runs both passes with one thread per strip, reading the image data on the calling
/// thread a band ahead of them: the contract of encodeImage, the same bytes in the store and
/// the header and the same console bytes (the progress lines come once the lines are
/// encoded). Returns false, having read and changed nothing, when there are no strips
/// (fewer than 2 threads) or the threads cannot be started; the caller then encodes on one
/// thread.
bool encodeInStrips(ImageData& data, const EncoderGeometry& geometry, Console& console,
                    ImageStore& store, MagHeader& header, LineKernel kernel, unsigned threads);

}  // namespace veldrin
