#pragma once
// Both encoder passes on several threads, the picture cut into bands of lines.
//
// A line's flags depend on the pixels of the 16 lines above it and on the choice made at
// each unit of the line above: the preferred candidate carried down each column. A band's
// thread reads its own lines, and those above that the copy positions reach, straight from
// the source, and starts a few lines above its band with no preferred candidates. Mostly
// the choices it reaches at its first line are those the band above ends with; where they
// are not, the band is encoded again from the band above's, once that one is final. So
// every byte is the one-thread encoder's, and each band's flag B bytes and stored units are
// one piece each, handed to the writer as they lie.

#include <cstddef>

#include "core/line_source.h"
#include "encoder/bands/band_output.h"
#include "encoder/geometry.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"

namespace veldrin {

/// The bands a picture of this geometry is cut into at the start for `threads` threads: one
/// a thread, but none of fewer than 64 lines. 0 or 1 mean the picture stays on one thread.
std::size_t bandCount(const EncoderGeometry& geometry, unsigned threads);

/// Runs both passes with one thread per band (the calling thread takes the first): the
/// contract of encodeImage, the same header counts, flag A, console bytes and sections,
/// with flag B and the pixel data in `out`. Returns false, having changed nothing and
/// moved no read position, when there are fewer than two bands, when the lines cannot be
/// read at any place (see LineSource::readsAnyLine) or end early (the caller's single
/// thread then reads them and reports it), or when the threads or their memory cannot be
/// had.
/// `bandsAtStart` bands are made at the start (0: bandCount); a thread left without a band
/// takes a share of what is left of the band that will take longest to finish at its pace
/// so far (see bands::shareOfLines).
bool encodeInBands(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                   ImageStore& store, MagHeader& header, LineKernel kernel, unsigned threads,
                   BandOutput& out, std::size_t bandsAtStart = 0);

}  // namespace veldrin
