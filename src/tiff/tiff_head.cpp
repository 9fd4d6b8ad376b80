#include "tiff/tiff_head.h"

#include "driver/messages.h"

namespace veldrin {

void readTiffHead(InputStream&, const ConversionSettings&, Console&, ImageInfo&, Palette&) {
  throw Failure(Message::kTiffEndedEarly);  // placeholder until the reader lands
}

}  // namespace veldrin
