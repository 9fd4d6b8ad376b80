#include "convert/conversion.h"

#include "core/messages.h"
#include "encoder/encoder.h"

namespace veldrin {

void convertPicture(LineSource& lines, const PictureGeometry& geometry, const Palette& palette,
                    const MagFields& fields, OutputStream& mag, Console& console, ImageStore& store,
                    MagHeader& header) {
  store = allocateImageStore(geometry);
  const MagSections sections = encodeImage(lines, geometry, console, store, header);
  writeMagSignature(mag, fields, console);
  writeMagImage(mag, fields, geometry, palette, sections, header);
  // What the buffer still holds goes out as a write of its own, so that a medium that
  // fills up now is a write failure like any other, not a failing close.
  if (!mag.flush()) throw Failure(Message::kWrite9_1);
}

}  // namespace veldrin
