// Fuzz target: the whole conversion of one TIFF file held in memory. Whatever the bytes,
// the run ends with a Failure or a MAG file, and that file decodes to exactly the image data
// a second reader finds in the input.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "fuzz/fuzz_check.h"
#include "fuzz/memory_conversion.h"
#include "mag/mag_decoder.h"

namespace veldrin::fuzz {
namespace {

void checkConversion(std::span<const unsigned char> tiff) {
  const MemoryConversion run = convertInMemory(tiff, optionsFor(tiff));
  if (run.headFailure || run.tooLarge) return;
  const ImageInfo& info = run.info;
  require(info.paddedWidth >= 0 && info.paddedWidth <= 2048 && info.paddedWidth % 4 == 0,
          "the reader passed a padded width the encoder cannot hold");
  require(info.height >= 0 && info.height <= 65535, "the reader passed a height beyond 16 bits");

  const auto width = static_cast<std::size_t>(info.width());
  const auto height = static_cast<std::size_t>(info.height);
  const std::vector<unsigned char> expected = readImageBytes(tiff, info);
  const bool complete = expected.size() == width * height;
  if (run.failure) {
    // Memory is bounded above, and the MAG stream takes every byte: the only way out is
    // image data that end before the last line, and then the file stays empty.
    require(*run.failure == Message::kImageDataEndedEarly, "a failure other than short data");
    require(!complete, "the encoder ended early though the image data are all there");
    require(run.mag.empty(), "bytes written before the encoding was complete");
    return;
  }
  require(complete, "a picture made of image data that end early");

  const auto decoded = decodeMag(run.mag);
  if (const auto* damage = std::get_if<std::string>(&decoded)) {
    std::fprintf(stderr, "the decoder says: %s\n", damage->c_str());
    require(false, "the MAG file written does not decode");
  }
  const DecodedMag& mag = std::get<DecodedMag>(decoded);
  require(static_cast<std::size_t>(mag.width) == width, "decoded width");
  require(static_cast<std::size_t>(mag.height) == height, "decoded height");
  require(mag.pixels == expected, "decoded pixels differ from the image data");
  for (std::size_t i = 0; i < run.palette.size(); ++i) {
    const PaletteEntry& entry = run.palette[i];
    require(mag.palette[i][0] == (entry.red & 0xFF) && mag.palette[i][1] == (entry.green & 0xFF) &&
                mag.palette[i][2] == (entry.blue & 0xFF),
            "decoded palette differs");
  }
  // The texts: the field and the comment as the driver made them, and no 0x1A in either,
  // which would end the text part early.
  const std::string field(run.fields.userName.begin(), run.fields.userName.end());
  const std::string comment = run.fields.comment.value_or("");
  require(field.find('\x1A') == std::string::npos, "0x1A in the user name field");
  require(comment.find('\x1A') == std::string::npos, "0x1A in the comment");
  require(mag.userName == field, "the user name field reads back otherwise");
  require(mag.comment == comment, "the comment reads back otherwise");
  require(mag.flagBBytesUsed == run.header.flagBSize, "flag B size differs from what decodes");
  require(mag.pixelDataBytesUsed == run.header.pixelDataSize,
          "pixel data size differs from what decodes");
}

}  // namespace
}  // namespace veldrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veldrin::fuzz::checkConversion({data, size});
  return 0;
}
