#include "support/png_reading.h"

#include <png.h>

#include <cstring>

namespace veldrin::test {

PngRead readPng(std::span<const unsigned char> bytes) {
  PngRead result;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    result.error = image.message;
    return result;
  }
  result.width = image.width;
  result.height = image.height;
  result.rgb8 = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  result.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
    result.error = image.message;
    png_image_free(&image);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace veldrin::test
