#include "mag/mag_writer.h"

namespace veldrin {
void writeMagSignature(OutputStream&, const ConversionSettings&, Console&) {}
void writeMagImage(OutputStream&, const ConversionSettings&, const ImageInfo&, const Palette&,
                   ImageStore&, MagHeader&) {}
}  // namespace veldrin
