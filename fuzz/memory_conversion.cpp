#include "fuzz/memory_conversion.h"

#include <algorithm>

#include "driver/command_line.h"
#include "driver/conversion.h"
#include "driver/run.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tiff/image_data.h"

namespace veldrin::fuzz {
namespace {

// FNV-1a: any change of the input may change the options, which is what spreads them.
std::uint32_t hashOf(std::span<const unsigned char> input) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char byte : input) hash = (hash ^ byte) * 16777619u;
  return hash;
}

// The texts as a command line gives them to the program: -u and -c with the bytes, settled
// and converted by the driver itself.
MagFields fieldsFor(const RunOptions& options, Console& console) {
  ConversionSettings settings;
  std::vector<std::string> arguments;
  if (options.userName) arguments.push_back("-u" + *options.userName);
  if (options.comment) arguments.push_back("-c" + *options.comment);
  parseCommandLine(arguments, settings);
  settings.readOriginX = options.readOriginX;
  settings.readOriginY = options.readOriginY;
  settings.detailListing = options.detailListing;
  const Environment environment = {options.utf8Locale ? "LANG=C.UTF-8" : "LANG=C", "USER=fuzz"};
  return settleTexts("fuzz.mag", environment, settings, console);
}

// A piece of the input as the bytes of a text: a command line holds no zero byte.
std::string textFrom(std::span<const unsigned char> input, std::uint32_t hash) {
  if (input.empty()) return "";
  const std::size_t from = hash % input.size();
  const std::size_t length = std::min<std::size_t>((hash >> 8) % 40, input.size() - from);
  std::string text(reinterpret_cast<const char*>(input.data() + from), length);
  std::replace(text.begin(), text.end(), '\0', 'z');
  return text;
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
  // Texts from the input's own bytes, so that 0x1A, lead bytes at the cut, UTF-8 and
  // anything else reach the driver's handling of them, in either locale.
  if ((hash & 32) != 0) options.comment = textFrom(input, hash * 2654435761u);
  if ((hash & 64) != 0) options.userName = textFrom(input, hash * 40503u + 17);
  options.utf8Locale = (hash & 128) != 0;
  return options;
}

std::size_t conversionBytes(const ImageInfo& info) {
  const auto width = static_cast<std::size_t>(std::max(info.paddedWidth, 0));
  const auto height = static_cast<std::size_t>(std::max(info.height, 0));
  return 6 * width * height;
}

MemoryConversion convertInMemory(std::span<const unsigned char> tiff, const RunOptions& options) {
  MemoryConversion result;
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  MemoryInput input(tiff);
  Run run;
  run.settings.detailListing = options.detailListing;
  run.fields = fieldsFor(options, console);
  result.fields = run.fields;
  try {
    readTiff(input, run, console);
  } catch (const Failure& failure) {
    result.headFailure = failure.message();
    return result;
  }
  result.info = run.image;
  result.palette = run.palette;
  if (conversionBytes(result.info) > kMemoryBound) {
    result.tooLarge = true;
    return result;
  }
  MemoryOutput mag;
  try {
    convertImage(input, mag, run, console);
  } catch (const Failure& failure) {
    result.failure = failure.message();
  }
  result.header = run.header;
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
