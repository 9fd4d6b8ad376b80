#include "convert/conversion.h"

#include <utility>

#include "core/messages.h"
#include "encoder/encoder.h"

namespace veldrin {

void convertPicture(LineSource& lines, const PictureGeometry& geometry, const Palette& palette,
                    const MagFields& fields, OutputStream& mag, Console& console, ImageStore& store,
                    MagHeader& header, BandOutput& bands) {
  store = allocateImageStore(geometry);
  EncodedImage encoded = encodeImage(lines, geometry, console, store, header);
  bands = std::move(encoded.bands);  // the sections stay where they lie
  writeMagSignature(mag, fields, console);
  writeMagImage(mag, fields, geometry, palette, encoded.sections, header);
  // What the buffer still holds goes out as a write of its own, so that a medium that
  // fills up now is a write failure like any other, not a failing close.
  if (!mag.flush()) throw Failure(Message::kWrite9_1);
}

}  // namespace veldrin
