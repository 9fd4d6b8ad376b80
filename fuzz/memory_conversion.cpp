#include "fuzz/memory_conversion.h"

#include <algorithm>

#include "encoder/encoder.h"
#include "encoder/image_store.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tiff/image_data.h"
#include "tiff/tiff_head.h"

namespace veldrin::fuzz {
namespace {

// FNV-1a: any change of the input may change the options, which is what spreads them.
std::uint32_t hashOf(std::span<const unsigned char> input) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char byte : input) hash = (hash ^ byte) * 16777619u;
  return hash;
}

MagFields fieldsFor(const RunOptions& options) {
  MagFields fields;
  fields.readOriginX = options.readOriginX;
  fields.readOriginY = options.readOriginY;
  fields.userName = userNameFieldOf("fuzz");
  fields.comment = options.comment;
  return fields;
}

}  // namespace

RunOptions optionsFor(std::span<const unsigned char> input) {
  // Read origins as the driver may leave them: x a multiple of 4, both within 16 bits
  // signed, so that the header's end coordinates wrap at both ends of the range.
  struct Origin {
    int x;
    int y;
  };
  constexpr Origin kOrigins[] = {{0, 0}, {4, 1}, {32764, 32767}, {-32768, -1}};
  const std::uint32_t hash = hashOf(input);
  RunOptions options;
  // The listing formats 256 palette lines, far more than the rest of a small conversion
  // costs: one input in eight lists, which covers it and keeps the fuzzer fast.
  options.detailListing = (hash & 7) == 0;
  const Origin origin = kOrigins[(hash >> 3) & 3];
  options.readOriginX = origin.x;
  options.readOriginY = origin.y;
  if ((hash & 32) != 0) options.comment = "fuzz";
  return options;
}

std::size_t conversionBytes(const ImageInfo& info) {
  const auto width = static_cast<std::size_t>(std::max(info.paddedWidth, 0));
  const auto height = static_cast<std::size_t>(std::max(info.height, 0));
  return 6 * width * height;
}

MemoryConversion convertInMemory(std::span<const unsigned char> tiff, const RunOptions& options) {
  MemoryConversion result;
  const MagFields fields = fieldsFor(options);
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  MemoryInput input(tiff);
  try {
    readTiffHead(input, options.detailListing, console, result.info, result.palette);
    if (!input.seek(static_cast<std::uint64_t>(result.info.stripOffset))) {
      throw Failure(Message::kTiffUnreadable);
    }
  } catch (const Failure& failure) {
    result.headFailure = failure.message();
    return result;
  }
  if (conversionBytes(result.info) > kMemoryBound) {
    result.tooLarge = true;
    return result;
  }
  MemoryOutput mag;
  ImageStore store;
  try {
    store = allocateImageStore(result.info);
    ImageData data(input, result.info);
    const MagSections sections = encodeImage(data, result.info, console, store, result.header);
    writeMagSignature(mag, fields, console);
    writeMagImage(mag, fields, result.info, result.palette, sections, result.header);
    releaseImageStore(store);
  } catch (const Failure& failure) {
    result.failure = failure.message();
  }
  result.mag = mag.bytes();
  return result;
}

std::vector<unsigned char> readImageBytes(std::span<const unsigned char> tiff,
                                          const ImageInfo& info) {
  const auto width = static_cast<std::size_t>(std::max(info.width(), 0));
  const auto height = static_cast<std::size_t>(std::max(info.height, 0));
  MemoryInput input(tiff);
  input.seek(static_cast<std::uint64_t>(info.stripOffset));
  ImageData data(input, info);
  std::vector<unsigned char> bytes(width * height);
  bytes.resize(data.read(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace veldrin::fuzz
