#include "encoder/image_store.h"

namespace veldrin {
std::size_t flagUnitCount(const ImageInfo& info) {
  return (static_cast<std::size_t>(info.paddedWidth) + 31) / 32 * static_cast<std::size_t>(info.height);
}
ImageStore allocateImageStore(const ImageInfo&) { return {}; }
void addPixelChunk(ImageStore&) {}
void releaseImageStore(ImageStore& store) { store = {}; }
}  // namespace veldrin
