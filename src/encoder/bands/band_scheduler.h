#pragma once
// How the threads share the bands: each takes the bands made at the start in turn, then a
// thread left without one takes a share of the band that will take longest to finish.

#include <cstddef>

#include "encoder/bands/band.h"

namespace veldrin::bands {

/// The lines a thread left without a band takes from the end of a band with `left` lines
/// left, when the band goes at `victimPace` lines a second and the thread at `ownPace` (0:
/// as the band): as many as let both end at once, the thread also encoding the 128 lines
/// of its warm-up; all but one line of a band that has not moved (`victimPace` 0). None
/// when that is fewer than 64: a share that small does not pay. At equal paces a band
/// needs 256 lines left to give a share.
std::size_t shareOfLines(std::size_t left, double victimPace, double ownPace);

/// One thread's part: takes the bands made at the start in turn and encodes them, then
/// shares others' until none has a share worth taking.
void takeBands(BandWork& work);

}  // namespace veldrin::bands
