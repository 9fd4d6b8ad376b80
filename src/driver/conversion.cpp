#include "driver/conversion.h"

#include "core/messages.h"
#include "encoder/encoder.h"
#include "tiff/image_data.h"
#include "tiff/tiff_head.h"

namespace veldrin {

void readTiff(InputStream& tiff, Run& run, Console& console) {
  readTiffHead(tiff, run.settings.detailListing, console, run.image, run.palette);
  console.print("　画面サイズ　：  %d - %d\n", run.image.width(), run.image.height);
  if (!tiff.seek(static_cast<std::uint64_t>(run.image.stripOffset))) {
    throw Failure(Message::kTiffUnreadable);
  }
}

void convertImage(InputStream& tiff, OutputStream& mag, Run& run, Console& console) {
  const PictureGeometry lines = run.image.geometry();
  run.store = allocateImageStore(lines);
  ImageData data(tiff, run.image);
  const MagSections sections = encodeImage(data, lines, console, run.store, run.header);
  writeMagSignature(mag, run.fields, console);
  PictureGeometry picture = lines;
  if (run.pixelWidth >= 0) picture.width = static_cast<std::size_t>(run.pixelWidth);
  if (run.colours == 16) picture.depth = ColourDepth::k16;
  writeMagImage(mag, run.fields, picture, run.palette, sections, run.header);
  // What the buffer still holds goes out as a write of its own, so that a medium that
  // fills up now is a write failure like any other, not a failing close.
  if (!mag.flush()) throw Failure(Message::kWrite9_1);
}

void convertTiff(InputStream& tiff, OutputStream& mag, Run& run, Console& console) {
  readTiff(tiff, run, console);
  convertImage(tiff, mag, run, console);
}

}  // namespace veldrin
