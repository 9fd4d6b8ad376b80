/*
 * Describes a MAG file by reading its layout and then decoding the picture just to learn whether
 * it is whole; the pixels are dropped. The damage text and the byte counts are what remain of the
 * decoding. The screen mode is put into words separately, from its bits alone.
 */
#include "mag/mag_info.h"

#include <variant>

#include "mag/mag_decoder.h"

namespace veldrin {

MagInfo readMagInfo(std::span<const unsigned char> file) {
  MagInfo info;
  info.layout = readMagLayout(file);
  info.damage = info.layout.damage;
  // decodeMag reads the layout again and would stop at the same damage, so decoding could add
  // nothing here.
  if (info.damage) return info;
  const auto decoded = decodeMag(file);
  if (const auto* damage = std::get_if<std::string>(&decoded)) {
    info.damage = *damage;
    return info;
  }
  const DecodedMag& mag = std::get<DecodedMag>(decoded);
  info.flagBBytesUsed = mag.flagBBytesUsed;
  info.pixelDataBytesUsed = mag.pixelDataBytesUsed;
  return info;
}

std::vector<std::string> screenModeWords(std::uint8_t screenMode) {
  std::vector<std::string> words;
  // Mode 0x01 gives "16 colours", "200 lines"; mode 0x81 gives "200 lines", "256 colours".
  if ((screenMode & (kScreenMode256 | kScreenMode8Colours)) == 0) words.emplace_back("16 colours");
  for (int bit = 0; bit < 8; ++bit) {
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    if ((screenMode & mask) == 0) continue;
    switch (mask) {
      case kScreenMode200Lines:
        words.emplace_back("200 lines");
        break;
      case kScreenMode8Colours:
        words.emplace_back("8 colours");
        break;
      case kScreenModeDigital:
        words.emplace_back("digital");
        break;
      case kScreenMode256:
        words.emplace_back("256 colours");
        break;
      default:
        words.push_back("bit " + std::to_string(bit));
    }
  }
  return words;
}

}  // namespace veldrin
