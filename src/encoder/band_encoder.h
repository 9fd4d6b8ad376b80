#pragma once
// Both encoder passes on several threads, the picture cut into bands of lines.
//
// A line's flags depend on the pixels of the 16 lines above it and on the choice made at
// each unit of the line above: the preferred candidate carried down each column. A band's
// thread reads its own lines, and those above that the copy positions reach, straight from
// the file, and starts a few lines above its band with no preferred candidates. Mostly the
// choices it reaches at its first line are those the band above ends with; where they are
// not, the band is encoded again from the band above's, once that one is final. So every
// byte is the one-thread encoder's, and each band's flag B bytes and stored units are one
// piece each, handed to the writer as they lie.

#include <cstddef>

#include "core/line_source.h"
#include "encoder/geometry.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"

namespace veldrin {

/// The bands a picture of this geometry is cut into at the start for `threads` threads: one
/// a thread, but none of fewer than 64 lines. 0 or 1 mean the picture stays on one thread.
std::size_t bandCount(const EncoderGeometry& geometry, unsigned threads);

/// The lines a thread left without a band takes from the end of a band with `left` lines
/// left, when the band goes at `victimPace` lines a second and the thread at `ownPace` (0:
/// as the band): as many as let both end at once, the thread also encoding the 128 lines
/// of its warm-up; all but one line of a band that has not moved (`victimPace` 0). None
/// when that is fewer than 64: a share that small does not pay. At equal paces a band
/// needs 256 lines left to give a share.
std::size_t shareOfLines(std::size_t left, double victimPace, double ownPace);

/// Runs both passes with one thread per band (the calling thread takes the first): the
/// contract of encodeImage, the same header counts, flag A, console bytes and sections,
/// with flag B and the pixel data left in `store.bands`. Returns false, having changed
/// nothing and moved no stream position, when there are fewer than two bands, when the
/// lines cannot be read at any place (see LineSource::readsAnyLine) or end early (the
/// caller's single thread then reads them and reports it), or when the threads or their
/// memory cannot be had.
/// `bandsAtStart` bands are made at the start (0: bandCount); a thread left without a band
/// takes a share of what is left of the band that will take longest to finish at its pace
/// so far (see shareOfLines).
bool encodeInBands(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                   ImageStore& store, MagHeader& header, LineKernel kernel, unsigned threads,
                   std::size_t bandsAtStart = 0);

}  // namespace veldrin
