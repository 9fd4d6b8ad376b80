#include "mag/mag_decoder.h"

namespace veldrin {

std::variant<DecodedMag, std::string> decodeMag(std::span<const unsigned char>) {
  return std::string("decoder not written yet");
}

}  // namespace veldrin
