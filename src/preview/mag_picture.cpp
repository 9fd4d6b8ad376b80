/*
 * Reshapes a decoded MAG picture for output. showAsOnScreen changes the picture in place by
 * repeating or dropping whole lines, and indexedPictureOf then wraps it without copying, so the
 * picture must outlive that view. veldrinPictureOf copies the lines and widens an odd width, and
 * needs the lines as stored, so it must not be given a picture already passed through
 * showAsOnScreen.
 */
#include "preview/mag_picture.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "cli/names.h"
#include "core/messages.h"
#include "tiff/tiff_format.h"

namespace veldrin {

void showAsOnScreen(DecodedMag& mag, const std::optional<PixelAspect>& aspect) {
  const bool doubled = (mag.header.screenMode & kScreenMode200Lines) != 0;
  if (!doubled && !aspect) return;
  const auto width = static_cast<std::size_t>(mag.width);
  // doubled serves as a shift of 0 or 1, so 200 stored lines become 400 shown ones.
  const std::uint64_t shown = std::uint64_t{static_cast<std::uint32_t>(mag.height)} << doubled;
  std::uint64_t lines = shown;
  if (aspect) {
    // Integer division rounded to nearest, halves upward: 400 lines at height 6 to width 5 give
    // 4805 / 10 = 480.
    lines = (2 * shown * aspect->height + aspect->width) / (2 * aspect->width);
    lines = std::max<std::uint64_t>(lines, 1);
  }
  // The height goes back into a signed 32-bit field.
  if (lines > static_cast<std::uint64_t>(INT32_MAX)) throw std::bad_alloc();
  std::vector<std::uint8_t> out(width * lines);
  for (std::uint64_t y = 0; y < lines; ++y) {
    // The shown line under the middle of output line y, then the stored line it shows.
    const std::uint64_t line = ((2 * y + 1) * shown / (2 * lines)) >> doubled;
    std::copy_n(mag.pixels.begin() + static_cast<std::ptrdiff_t>(line * width), width,
                out.begin() + static_cast<std::ptrdiff_t>(y * width));
  }
  // mag is first changed here, so an exception above leaves it as it was.
  mag.pixels = std::move(out);
  mag.height = static_cast<std::int32_t>(lines);
}

IndexedPicture indexedPictureOf(const DecodedMag& mag) {
  IndexedPicture picture{static_cast<std::uint32_t>(mag.width),
                         static_cast<std::uint32_t>(mag.height), mag.pixels, &mag.palette};
  picture.colours = static_cast<std::uint32_t>(mag.colours);
  return picture;
}

VeldrinPicture veldrinPictureOf(const DecodedMag& mag, const std::string& name) {
  const std::string quoted = cli::inputName(name);
  // Checked before the casts to unsigned, which would turn a negative size into a huge one.
  if (mag.width <= 0 || mag.height <= 0) {
    throw Failure(ExitStatus::kRefused, quoted + " holds an empty picture (" +
                                            std::to_string(mag.width) + " x " +
                                            std::to_string(mag.height) + " pixels)");
  }
  const auto width = static_cast<std::uint32_t>(mag.width);
  // 641 becomes 642; the limit is tested on this rounded width, while the message gives the
  // decoded one.
  const std::uint32_t tiffWidth = width + width % 2;
  if (tiffWidth > tiff::kMaxWidth) {
    throw Failure(ExitStatus::kRefused, quoted + " is " + std::to_string(width) +
                                            " pixels wide; veldrin takes at most " +
                                            std::to_string(tiff::kMaxWidth));
  }
  VeldrinPicture picture;
  picture.width = tiffWidth;
  picture.height = static_cast<std::uint32_t>(mag.height);
  picture.palette = mag.palette;
  if (tiffWidth == width) {
    picture.indices = mag.pixels;
    return picture;
  }
  // Filling with 0 first supplies the extra column; the loop then copies lines of width into rows
  // of tiffWidth.
  picture.indices.assign(std::size_t{tiffWidth} * picture.height, 0);
  for (std::size_t y = 0; y < picture.height; ++y) {
    std::copy_n(mag.pixels.begin() + static_cast<std::ptrdiff_t>(y * width), width,
                picture.indices.begin() + static_cast<std::ptrdiff_t>(y * tiffWidth));
  }
  picture.note = quoted + " is " + std::to_string(width) +
                 " pixels wide; veldrin takes even widths, so the TIFF file gets one more "
                 "column of index 0";
  return picture;
}

}  // namespace veldrin
