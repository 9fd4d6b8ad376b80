/*
 * Reads a PNG from memory in two independent ways. libpng delivers the header values, palette,
 * texts and pixel indices through readAll; lineFiltersOf then walks the same bytes again, because
 * libpng undoes the line filters without reporting them. One Source serves libpng as both data
 * stream and error store. libpng reports errors by a long jump, which lands in readAll, so
 * readPngIndices always gets control back and releases the reader.
 */
#include "support/png_indices.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace veldrin::test {
namespace {

struct Source {
  std::span<const unsigned char> bytes;
  std::size_t at = 0;
  // A fixed array needs no destructor, so the message survives the jump. It starts zeroed and
  // onError copies at most 199 characters, so it stays terminated.
  char error[200] = "";
};

void onRead(png_structp png, png_bytep to, std::size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // `at` never passes the size, so the subtraction cannot wrap. png_error does not return, so the
  // copy below runs only when enough bytes are left.
  if (source->bytes.size() - source->at < count) png_error(png, "the PNG file ends early");
  std::memcpy(to, source->bytes.data() + source->at, count);
  source->at += count;
}

void onError(png_structp png, png_const_charp message) {
  auto* source = static_cast<Source*>(png_get_error_ptr(png));
  std::strncpy(source->error, message, sizeof source->error - 1);
  // libpng does not allow an error handler to return, so it has to leave by the jump.
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Everything alive across the jump is plain storage of the caller.
bool readAll(png_structp png, png_infop info, PngIndices& result) {
  // An error in any libpng call below comes back here with a nonzero value. What was already put
  // into `result` stays there.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  result.colourType = png_get_color_type(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  png_colorp entries = nullptr;
  int count = 0;
  // Asked for whatever the colour type, since RGB files may carry a suggested palette too.
  if (png_get_PLTE(png, info, &entries, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      result.palette.push_back({entries[i].red, entries[i].green, entries[i].blue});
    }
  }
  if (result.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_set_packing(png);  // one byte a pixel whatever the bit depth
    // Must follow the packing request, so that libpng's row size is one byte per pixel and each
    // row fills exactly `width` bytes of the buffer.
    png_read_update_info(png, info);
    result.indices.resize(std::size_t{result.width} * result.height);
    for (std::uint32_t y = 0; y < result.height; ++y) {
      png_read_row(png, result.indices.data() + std::size_t{y} * result.width, nullptr);
    }
    // Reads the chunks after the image data, so texts placed there are found as well. For other
    // colour types only the texts before the image data are collected.
    png_read_end(png, info);
  }
  png_textp texts = nullptr;
  const int textCount = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < textCount; ++i) {
    // When a keyword occurs twice, the later text replaces the earlier one.
    result.texts[texts[i].key] = std::string(texts[i].text, texts[i].text_length);
  }
  return true;
}

std::uint32_t bigEndian32(const unsigned char* at) {
  // Each byte is widened first; shifting a promoted int by 24 could reach its sign bit.
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

// The IDAT chunks joined and inflated: each line is its filter byte and its bytes.
std::vector<int> lineFiltersOf(std::span<const unsigned char> bytes, const PngIndices& png) {
  std::vector<unsigned char> idat;
  // Starts behind the 8-byte signature. Each chunk has 12 bytes besides its data (length, type and
  // checksum), so a header chunk with 13 data bytes moves `at` from 8 to 33. The loop condition
  // also keeps the subtraction in the length check from wrapping.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = bigEndian32(bytes.data() + at);
    if (length > bytes.size() - at - 12) break;
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) {
      idat.insert(idat.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  // Packed pixels rounded up to whole bytes, plus the filter byte: 5 pixels of 4 bits make 20
  // bits, so 3 + 1 = 4 bytes. This counts one channel per pixel and no interlacing; data that
  // inflates to another length gives an empty list.
  const std::size_t lineBytes =
      (std::size_t{png.width} * static_cast<unsigned>(png.bitDepth) + 7) / 8 + 1;
  std::vector<unsigned char> lines(lineBytes * png.height);
  uLongf size = lines.size();
  std::vector<int> filters;
  if (uncompress(lines.data(), &size, idat.data(), idat.size()) != Z_OK || size != lines.size()) {
    return filters;
  }
  for (std::uint32_t y = 0; y < png.height; ++y) filters.push_back(lines[y * lineBytes]);
  return filters;
}

}  // namespace

PngIndices readPngIndices(std::span<const unsigned char> bytes) {
  PngIndices result;
  Source source{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, onError, onWarning);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &source, onRead);
  result.ok = readAll(png, info, result);
  if (!result.ok) result.error = source.error;
  // Done only after a successful read, as it depends on the width, height and bit depth that
  // readAll filled in.
  if (result.ok) result.lineFilters = lineFiltersOf(bytes, result);
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

}  // namespace veldrin::test
