/*
 * Two separate ways of reading a PNG held in memory. readPng uses libpng's simplified interface,
 * which converts any kind of PNG to 8-bit RGB and reports errors by return value. readPngTexts
 * needs the classic interface to reach the text chunks, so it brings its own read callback and a
 * setjmp that catches libpng's errors.
 */
#include "support/png_reading.h"

#include <png.h>

#include <cstring>

namespace veldrin::test {

PngRead readPng(std::span<const unsigned char> bytes) {
  PngRead result;
  png_image image;
  std::memset(&image, 0, sizeof image);
  // libpng checks the version before it does anything else and expects the other fields to be
  // zero.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    result.error = image.message;
    return result;
  }
  result.width = image.width;
  result.height = image.height;
  // Has to be noted before the next line overwrites the file's own format. Grey, alpha, palette
  // and 16-bit files all differ from PNG_FORMAT_RGB and give false.
  result.rgb8 = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  // The size macro uses the format just set, so a 4 x 2 picture needs 24 bytes. The zeroed buffer
  // also matters for alpha: with no background given, libpng blends the pixels onto what the
  // buffer holds, here black.
  result.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
    result.error = image.message;
    png_image_free(&image);
    return result;
  }
  result.ok = true;
  return result;
}

namespace {

struct MemoryRead {
  std::span<const unsigned char> bytes;
  std::size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep into, std::size_t length) {
  auto* source = static_cast<MemoryRead*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < length) png_error(png, "the file ends early");
  std::memcpy(into, source->bytes.data() + source->at, length);
  source->at += length;
}

// Plain storage only between the setjmp and libpng's jump back to it.
bool readTexts(png_structp png, png_infop info, MemoryRead* source, png_textp* texts, int* count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, readFromMemory);
  // Stops at the image data, so only texts placed before it are found.
  png_read_info(png, info);
  png_get_text(png, info, texts, count);
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> readPngTexts(
    std::span<const unsigned char> bytes) {
  std::vector<std::pair<std::string, std::string>> found;
  // The null handlers select libpng's defaults: an error is printed to stderr and then jumps to
  // the setjmp in readTexts.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return found;
  png_infop info = png_create_info_struct(png);
  MemoryRead source{bytes};
  png_textp texts = nullptr;
  int count = 0;
  if (info != nullptr && readTexts(png, info, &source, &texts, &count)) {
    // The text pointers belong to `info`, so the strings are copied before it is destroyed.
    // Repeated keywords are kept, in libpng's order.
    for (int i = 0; i < count; ++i) found.emplace_back(texts[i].key, texts[i].text);
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  return found;
}

}  // namespace veldrin::test
