#include "tiff/image_data.h"

#include <algorithm>

namespace veldrin {

ImageData::ImageData(InputStream& tiff, const ImageInfo& info) : tiff_(tiff), info_(info) {}

std::size_t ImageData::read(unsigned char* into, std::size_t count) {
  if (info_.strips.empty()) return tiff_.read(into, 1, count);
  std::size_t done = 0;
  while (done < count && !ended_) {
    if (stripLeft_ == 0) {
      // Every strip is positioned at, the first too: it need not lie at the data's position.
      if (nextStrip_ >= info_.strips.size()) {
        ended_ = true;
        break;
      }
      const Strip& next = info_.strips[nextStrip_++];
      stripLeft_ = next.length;
      // A strip that cannot be reached ends the data here, as the end of the file would.
      if (!tiff_.seek(next.offset)) {
        ended_ = true;
        break;
      }
      continue;
    }
    const std::size_t want = std::min(count - done, stripLeft_);
    const std::size_t got = tiff_.read(into + done, 1, want);
    done += got;
    stripLeft_ -= got;
    if (got < want) ended_ = true;  // the file ends inside this strip
  }
  return done;
}

std::size_t ImageData::readLines(std::size_t first, std::size_t count, std::size_t bytes,
                                 unsigned char* into) const {
  // Where readsAnyLine() holds, the lines lie side by side from the first strip on.
  if (!tiff_.readsAt() || bytes == 0) return 0;
  const std::uint64_t place = info_.strips.empty() ? static_cast<std::uint64_t>(info_.stripOffset)
                                                   : std::uint64_t{info_.strips.front().offset};
  return tiff_.readAt(into, count * bytes, place + first * bytes) / bytes;
}

std::optional<std::uint64_t> ImageData::placeOfData(std::size_t count) const {
  if (!tiff_.readsAt()) return std::nullopt;
  if (info_.strips.empty()) return static_cast<std::uint64_t>(info_.stripOffset);
  std::uint64_t inStrips = 0;
  for (std::size_t i = 0; i < info_.strips.size() && inStrips < count; ++i) {
    const Strip& strip = info_.strips[i];
    if (strip.offset != info_.strips.front().offset + inStrips) return std::nullopt;
    inStrips += strip.length;
  }
  if (inStrips < count) return std::nullopt;  // the strips end before the data do
  return info_.strips.front().offset;
}

}  // namespace veldrin
