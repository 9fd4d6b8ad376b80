#pragma once
// The conversion of a picture's lines into one MAG stream: the one sequence that veldrin
// (on a TIFF file's image data) and veldrin-import (on a picture in memory) both run.

#include "core/line_source.h"
#include "core/picture.h"
#include "encoder/bands/band_output.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/files.h"

namespace veldrin {

/// Allocates `store` for `geometry`, encodes the lines, writes the MAG file with `fields`
/// and `palette` and passes on what `mag` still holds, as a write of its own. Prints the
/// encoder's and the writer's progress lines. Throws Failure at the first failure. The store,
/// and the bands' pieces where the picture was encoded in bands, stay with the caller, who
/// releases them.
void convertPicture(LineSource& lines, const PictureGeometry& geometry, const Palette& palette,
                    const MagFields& fields, OutputStream& mag, Console& console, ImageStore& store,
                    MagHeader& header, BandOutput& bands);

}  // namespace veldrin
