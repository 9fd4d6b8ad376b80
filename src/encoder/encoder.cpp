#include "encoder/encoder.h"

#include "encoder/flag_a_pass.h"
#include "encoder/flag_b_pass.h"

namespace veldrin {

void encodeImage(ImageData& data, const ImageInfo& info, Console& console, ImageStore& store,
                 MagHeader& header) {
  const EncoderGeometry geometry = encoderGeometry(info);
  runFlagBPass(data, geometry, console, store, header);
  runFlagAPass(geometry, console, store, header);
}

}  // namespace veldrin
