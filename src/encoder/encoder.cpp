#include "encoder/encoder.h"

#include "encoder/flag_a_pass.h"
#include "encoder/flag_b_pass.h"
#include "encoder/line_kernel.h"

namespace veldrin {

void encodeImage(ImageData& data, const ImageInfo& info, Console& console, ImageStore& store,
                 MagHeader& header) {
  encodeImage(data, info, console, store, header, availableLineKernels().back());
}

void encodeImage(ImageData& data, const ImageInfo& info, Console& console, ImageStore& store,
                 MagHeader& header, LineKernel kernel) {
  const EncoderGeometry geometry = encoderGeometry(info);
  FlagAPass flagA(geometry, store, kernel);
  runFlagBPass(data, geometry, console, store, header, flagA, kernel);
  flagA.finish(console, header);
}

}  // namespace veldrin
