#include "encoder/encoder.h"

namespace veldrin {
void encodeImage(ImageData&, const ImageInfo&, Console&, ImageStore&, MagHeader&) {}
}  // namespace veldrin
