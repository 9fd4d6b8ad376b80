#pragma once
// The plain encoder: both passes written unit by unit and byte by byte, as the format's
// rules read, the raw flags held whole in the flag B buffer and packed in place. The program
// runs the fast passes of flag_b_pass.cpp and flag_a_pass.cpp;
// this one stays beside them as the yardstick the tests and the benchmark compare them with.

#include "core/line_source.h"
#include "core/picture.h"
#include "encoder/geometry.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "mag/mag_writer.h"
#include "platform/console.h"

namespace veldrin {

/// The flag B pass, unit by unit; the contract of runFlagBPass, except that the raw flags
/// go to the start of `store.flagB`, q bytes per line.
void runReferenceFlagBPass(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                           ImageStore& store, MagHeader& header);

/// The flag A pass, byte by byte over the raw flags in `store.flagB`, packing them in place;
/// the results of FlagAPass, with the raw flags left behind the packed bytes.
void runReferenceFlagAPass(const EncoderGeometry& geometry, Console& console, ImageStore& store,
                           MagHeader& header);

/// Both plain passes; the same contract as encodeImage.
MagSections encodeImageReference(LineSource& lines, const PictureGeometry& picture,
                                 Console& console, ImageStore& store, MagHeader& header);

}  // namespace veldrin
