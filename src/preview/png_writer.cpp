#include "preview/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include "core/version.h"

namespace veldrin {
namespace {

// libpng reports errors by calling back and never returning: the handler keeps the reason
// and jumps back to the setjmp in writeRows.
struct PngContext {
  OutputStream* out = nullptr;
  char reason[160] = "";
  char software[64] = "";  // the tEXt chunk by which a later run knows its own file
};

void onError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(context->reason, sizeof context->reason, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (none are expected for what is written here) would otherwise go to stderr.
void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, std::size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (context->out->write(data, length) != length) png_error(png, "the file cannot be written");
}

void onFlush(png_structp) {}  // the caller closes the stream, which passes everything on

// Every object alive between the setjmp and a jump back to it is plain storage owned by the
// caller, so the jump skips no destructor.
bool writeRows(png_structp png, png_infop info, PngContext* context, const IndexedPicture& picture,
               std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, context, onWrite, onFlush);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_text software{};
  software.compression = PNG_TEXT_COMPRESSION_NONE;
  software.key = const_cast<char*>("Software");
  software.text = context->software;
  png_set_text(png, info, &software, 1);
  png_write_info(png, info);
  const RgbPalette& palette = *picture.palette;
  const std::uint8_t* index = picture.pixels.data();
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    std::uint8_t* to = row;
    for (std::uint32_t x = 0; x < picture.width; ++x, ++index, to += 3) {
      const auto& colour = palette[*index];
      to[0] = colour[0];
      to[1] = colour[1];
      to[2] = colour[2];
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<std::string> writeRgbPng(OutputStream& out, const IndexedPicture& picture) {
  if (picture.width == 0 || picture.height == 0) {
    return "a PNG file needs at least one pixel, the picture has none";
  }
  if (picture.palette == nullptr) return "the picture has no palette";
  if (picture.pixels.size() / picture.width != picture.height ||
      picture.pixels.size() % picture.width != 0) {
    return "the pixels do not match the size of the picture";
  }
  std::vector<std::uint8_t> row;
  try {
    row.resize(std::size_t{picture.width} * 3);
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  }

  PngContext context;
  context.out = &out;
  std::snprintf(context.software, sizeof context.software, "veldrin-preview %s", kVersion);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
  if (png == nullptr) return "libpng cannot start (not enough memory)";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "libpng cannot start (not enough memory)";
  }
  const bool written = writeRows(png, info, &context, picture, row.data());
  png_destroy_write_struct(&png, &info);
  if (!written) return std::string(context.reason);
  return std::nullopt;
}

}  // namespace veldrin
