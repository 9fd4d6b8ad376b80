#pragma once
// The second pass of the encoder: turns the raw flags into flag A and the packed flag B.

#include "encoder/flag_b_pass.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"

namespace veldrin {

/// Runs the flag A pass over the raw flags that the flag B pass left in `store.flagB`:
/// each raw flag byte is XORed with the one a line above; flag A gets one bit per byte
/// (1 for a non-zero result, most significant bit first, running on across lines) and the
/// non-zero results are packed in place at the start of `store.flagB`. Sets
/// `store.flagACount` and `header.flagBSize`. Prints the pass's line. Cannot fail.
void runFlagAPass(const EncoderGeometry& geometry, Console& console, ImageStore& store,
                  MagHeader& header);

/// runFlagAPass with a given kernel, which the processor must be able to run.
void runFlagAPass(const EncoderGeometry& geometry, Console& console, ImageStore& store,
                  MagHeader& header, LineKernel kernel);

}  // namespace veldrin
