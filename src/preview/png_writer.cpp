#include "preview/png_writer.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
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

// The palette PNG, chunk by chunk: libdeflate compresses the whole of the filtered lines in
// one call, several times faster than zlib.
namespace veldrin {
namespace {

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// libdeflate's fastest level: a folder of previews takes far less time than at the middle
// levels, for files only a little larger (doc/performance.md).
constexpr int kCompressionLevel = 1;
// Large enough that the chunk framing costs nothing, small enough for any reader.
constexpr std::size_t kIdatChunk = std::size_t{1} << 20;

enum class Filter : unsigned char { kNone = 0, kSub = 1, kUp = 2 };

void putBigEndian32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(value >> shift & 0xFF));
  }
}

// One chunk: length, type, data, and the CRC of type and data.
bool writeChunk(OutputStream& out, const char (&type)[5], std::span<const unsigned char> data) {
  std::vector<unsigned char> head;
  putBigEndian32(head, static_cast<std::uint32_t>(data.size()));
  head.insert(head.end(), type, type + 4);
  std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
  // libdeflate takes a null buffer as a request for the initial value.
  if (!data.empty()) crc = libdeflate_crc32(crc, data.data(), data.size());
  std::vector<unsigned char> tail;
  putBigEndian32(tail, crc);
  const std::span<const unsigned char> runs[] = {head, data, tail};
  return out.writeRuns(runs) == head.size() + data.size() + tail.size();
}

// The bytes of one line as PNG stores it at 4 bits: indices packed two to a byte.
void packLine(const std::uint8_t* indices, std::uint32_t width, unsigned char* to) {
  for (std::uint32_t x = 0; x + 1 < width; x += 2) {
    *to++ = static_cast<unsigned char>(indices[x] << 4 | indices[x + 1]);
  }
  if (width % 2 != 0) *to = static_cast<unsigned char>(indices[width - 1] << 4);
}

// Filters lines [first, last) of `lines` (lineBytes each, as PNG packs them) into `to`, a
// filter byte before each line.
void filterLines(const unsigned char* lines, std::size_t lineBytes, std::size_t first,
                 std::size_t last, Filter filter, unsigned char* to) {
  for (std::size_t y = first; y < last; ++y) {
    const unsigned char* line = lines + y * lineBytes;
    const unsigned char* above = y == 0 ? nullptr : line - lineBytes;
    *to++ = static_cast<unsigned char>(filter);
    switch (filter) {
      case Filter::kNone:
        std::copy_n(line, lineBytes, to);
        break;
      case Filter::kSub:  // one byte a pixel or less: the byte to the left
        to[0] = line[0];
        for (std::size_t x = 1; x < lineBytes; ++x) {
          to[x] = static_cast<unsigned char>(line[x] - line[x - 1]);
        }
        break;
      case Filter::kUp:
        for (std::size_t x = 0; x < lineBytes; ++x) {
          to[x] = static_cast<unsigned char>(line[x] - (above == nullptr ? 0 : above[x]));
        }
        break;
    }
    to += lineBytes;
  }
}

// The filter that compresses a sample of the picture best: palette pictures differ too much
// (a photograph's indices in quantizer order, a drawing's in ramps) for one fixed choice.
Filter chooseFilter(const unsigned char* lines, std::size_t lineBytes, std::size_t height,
                    libdeflate_compressor* compressor) {
  // Bands of 8 lines, one for every 64 (at least one, at most 32) spread from the top to the
  // bottom: enough to tell the filters apart at a small part of the picture's compression.
  constexpr std::size_t kMostBands = 32;
  constexpr std::size_t kBandLines = 8;
  constexpr std::size_t kLinesPerBand = 64;
  const std::size_t count = std::clamp<std::size_t>(height / kLinesPerBand, 1, kMostBands);
  std::vector<std::pair<std::size_t, std::size_t>> bands;
  if (height <= count * kBandLines) {
    bands.emplace_back(0, height);
  } else if (count == 1) {
    const std::size_t first = (height - kBandLines) / 2;
    bands.emplace_back(first, first + kBandLines);
  } else {
    for (std::size_t band = 0; band < count; ++band) {
      const std::size_t first = band * (height - kBandLines) / (count - 1);
      bands.emplace_back(first, first + kBandLines);
    }
  }
  std::size_t sampleBytes = 0;
  for (const auto& [first, last] : bands) sampleBytes += (last - first) * (lineBytes + 1);
  std::vector<unsigned char> sample(sampleBytes);
  std::vector<unsigned char> compressed(libdeflate_deflate_compress_bound(compressor, sampleBytes));
  Filter best = Filter::kNone;
  std::size_t bestSize = SIZE_MAX;
  for (const Filter filter : {Filter::kNone, Filter::kSub, Filter::kUp}) {
    unsigned char* to = sample.data();
    for (const auto& [first, last] : bands) {
      filterLines(lines, lineBytes, first, last, filter, to);
      to += (last - first) * (lineBytes + 1);
    }
    const std::size_t size = libdeflate_deflate_compress(compressor, sample.data(), sample.size(),
                                                         compressed.data(), compressed.size());
    if (size != 0 && size < bestSize) {
      best = filter;
      bestSize = size;
    }
  }
  return best;
}

struct Compressor {
  explicit Compressor(int level) : handle(libdeflate_alloc_compressor(level)) {}
  ~Compressor() { libdeflate_free_compressor(handle); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  libdeflate_compressor* handle;
};

std::optional<std::string> writeIndexPngChunks(OutputStream& out, const IndexedPicture& picture,
                                               std::string_view software, unsigned bitDepth) {
  const std::size_t lineBytes = (std::size_t{picture.width} * bitDepth + 7) / 8;
  // At 8 bits the indices are the lines as PNG packs them; at 4 they are packed first.
  std::vector<unsigned char> packed;
  if (bitDepth != 8) {
    packed.resize(lineBytes * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      packLine(picture.pixels.data() + std::size_t{y} * picture.width, picture.width,
               packed.data() + y * lineBytes);
    }
  }
  const unsigned char* lines = bitDepth == 8 ? picture.pixels.data() : packed.data();
  const Compressor compressor(kCompressionLevel);
  if (compressor.handle == nullptr) return "not enough memory";
  const Filter filter = chooseFilter(lines, lineBytes, picture.height, compressor.handle);
  std::vector<unsigned char> filtered((lineBytes + 1) * picture.height);
  filterLines(lines, lineBytes, 0, picture.height, filter, filtered.data());
  packed = {};
  std::vector<unsigned char> idat(
      libdeflate_zlib_compress_bound(compressor.handle, filtered.size()));
  const std::size_t idatSize = libdeflate_zlib_compress(compressor.handle, filtered.data(),
                                                        filtered.size(), idat.data(), idat.size());
  if (idatSize == 0) return "the picture cannot be compressed";
  filtered = {};

  std::vector<unsigned char> header;
  putBigEndian32(header, picture.width);
  putBigEndian32(header, picture.height);
  header.insert(header.end(), {static_cast<unsigned char>(bitDepth), 3, 0, 0, 0});
  std::vector<unsigned char> palette;
  for (std::uint32_t i = 0; i < picture.colours; ++i) {
    const auto& entry = (*picture.palette)[i];
    palette.insert(palette.end(), entry.begin(), entry.end());
  }
  std::vector<unsigned char> text = {'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', 0};
  text.insert(text.end(), software.begin(), software.end());

  const char* const failed = "the file cannot be written";
  if (out.write(kPngSignature, sizeof kPngSignature) != sizeof kPngSignature) return failed;
  if (!writeChunk(out, "IHDR", header) || !writeChunk(out, "PLTE", palette) ||
      !writeChunk(out, "tEXt", text)) {
    return failed;
  }
  for (std::size_t at = 0; at < idatSize; at += kIdatChunk) {
    const std::size_t size = std::min(kIdatChunk, idatSize - at);
    if (!writeChunk(out, "IDAT", std::span<const unsigned char>(idat.data() + at, size))) {
      return failed;
    }
  }
  if (!writeChunk(out, "IEND", {})) return failed;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> writeIndexPng(OutputStream& out, const IndexedPicture& picture,
                                         std::string_view software) {
  if (picture.width == 0 || picture.height == 0) {
    return "a PNG file needs at least one pixel, the picture has none";
  }
  if (picture.palette == nullptr) return "the picture has no palette";
  if (picture.colours == 0 || picture.colours > 256) return "the palette has no entries to write";
  if (picture.pixels.size() / picture.width != picture.height ||
      picture.pixels.size() % picture.width != 0) {
    return "the pixels do not match the size of the picture";
  }
  const std::uint8_t largest = *std::max_element(picture.pixels.begin(), picture.pixels.end());
  if (largest >= picture.colours) {
    return "index " + std::to_string(largest) + " lies beyond the palette's " +
           std::to_string(picture.colours) + " entries";
  }
  try {
    return writeIndexPngChunks(out, picture, software, picture.colours <= 16 ? 4 : 8);
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  }
}

}  // namespace veldrin
