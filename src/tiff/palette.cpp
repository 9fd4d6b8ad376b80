/*
 * Fills the palette from the file's colour map or, without one, by a rule chosen from the
 * photometric value; either way it can then be listed. The colour map is read whole before the
 * first entry changes, so a failed read leaves the palette as it was.
 */
#include "tiff/palette.h"

#include <array>

#include "core/messages.h"
#include "tiff/listing.h"
#include "tiff/tiff_format.h"

namespace veldrin::tiff {
namespace {

constexpr std::int32_t kWhiteIsZero = 0;
constexpr std::int32_t kBlackIsZero = 1;

// Level i of n + 1 equal steps from 0 to 255, the fraction dropped.
std::int16_t level(unsigned i, unsigned n) { return static_cast<std::int16_t>(255 * i / n); }

}  // namespace

void loadColourMap(InputStream& tiff, const ImageInfo& info, bool listing, Console& console,
                   Palette& palette) {
  // The offset must be a real position: the cast would turn -1 into a huge one.
  if (!tiff.seek(static_cast<std::uint64_t>(info.colourMapOffset))) {
    throw Failure(Message::kPaletteUnreadable);
  }
  std::array<unsigned char, kColourMapValues * 2> values;
  if (tiff.read(values.data(), 2, kColourMapValues) < kColourMapValues) {
    throw Failure(Message::kTiffEndedEarly);
  }
  // The planes are red, green, blue of 256 values each; a component is the value's high byte.
  for (std::size_t n = 0; n < palette.size(); ++n) {
    const auto component = [&](std::size_t plane) {
      // A plane takes 512 bytes, so blue of entry 1 is at 2 * 512 + 2 = 1026.
      return static_cast<std::int16_t>(getWord16(values, plane * 512 + 2 * n, info.byteOrder) >> 8);
    };
    palette[n] = {component(0), component(1), component(2)};
  }
  if (listing) printPalette(console, palette);
}

void buildDefaultPalette(std::int32_t photometric, bool listing, Console& console,
                         Palette& palette) {
  for (unsigned n = 0; n < palette.size(); ++n) {
    if (photometric == kBlackIsZero || photometric == kWhiteIsZero) {
      const auto grey = static_cast<std::int16_t>(photometric == kBlackIsZero ? n : 255 - n);
      palette[n] = {grey, grey, grey};
    } else {
      // Pixel 181 is 101 101 01 in bits: green 5 and red 5 of 7 give 182, blue 1 of 3 gives 85.
      palette[n] = {level(n >> 2 & 7, 7), level(n >> 5, 7), level(n & 3, 3)};
    }
  }
  if (listing) printPalette(console, palette);
}

}  // namespace veldrin::tiff
