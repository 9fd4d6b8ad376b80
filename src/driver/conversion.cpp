/*
 * Joins the TIFF reader to the shared conversion through one Run: the first step fills the image
 * and palette and sets the stream at the pixels, and the second relies on all three.
 */
#include "driver/conversion.h"

#include "convert/conversion.h"
#include "core/messages.h"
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
  ImageData data(tiff, run.image);
  convertPicture(data, run.image.geometry(), run.palette, run.fields, mag, console, run.store,
                 run.header, run.bands);
}

void convertTiff(InputStream& tiff, OutputStream& mag, Run& run, Console& console) {
  // Has to come first: convertImage neither reads the head nor positions the stream.
  readTiff(tiff, run, console);
  convertImage(tiff, mag, run, console);
}

}  // namespace veldrin
