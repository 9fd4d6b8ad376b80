#pragma once
// The first pass of the encoder: reads the image data once, line by line, chooses a flag
// for every unit of two pixels and appends the units that no copy position reproduces to
// the pixel data.

#include <cstddef>

#include "core/line_source.h"
#include "encoder/geometry.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"

namespace veldrin {

/// Runs the flag B pass: the raw flags of every line go to `sink`, a line at a time; the
/// stored units go to the pixel chunks and `header.pixelDataSize` counts them. Prints the
/// pass's progress lines. Throws Failure(kImageDataEndedEarly) when a line's data come up
/// short (after that line's progress line, the units before the missing bytes and that
/// line's flags), and Failure(kMemoryChunk). `kernel` must be one the processor can run
/// (see availableLineKernels); the tests run every one.
void runFlagBPass(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                  ImageStore& store, MagHeader& header, RawFlagSink& sink, LineKernel kernel);

}  // namespace veldrin
