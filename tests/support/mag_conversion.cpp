#include "support/mag_conversion.h"

#include <stdexcept>

#include "encoder/encoder.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tiff/image_data.h"
#include "tiff/tiff_head.h"

namespace veldrin::test {
namespace {

MagFields fieldsFor(const MagOptions& options) {
  MagFields fields;
  fields.readOriginX = options.readOriginX;
  fields.readOriginY = options.readOriginY;
  fields.userName = userNameFieldOf(options.userName);
  fields.comment = options.comment;
  return fields;
}

// The driver's conversion sequence from the store's allocation to the last write.
void convert(InputStream& input, const MagFields& fields, const Palette& palette,
             std::size_t outputCapacity, Console& console, MagConversion& result) {
  MemoryOutput output(outputCapacity);
  result.palette = palette;
  try {
    result.store = allocateImageStore(result.info);
    ImageData data(input, result.info);
    const MagSections sections =
        encodeImage(data, result.info, console, result.store, result.header);
    writeMagSignature(output, fields, console);
    writeMagImage(output, fields, result.info, palette, sections, result.header);
  } catch (const Failure& failure) {
    result.failure = failure.message();
    failure.print(console);
  }
  result.file = output.bytes();
}

}  // namespace

ImageInfo imageInfoFor(int width, int height) {
  if (width < 0 || width % 2 != 0) throw std::invalid_argument("width must be even");
  ImageInfo info;
  info.byteOrder = 0;
  info.stripOffset = 0;
  info.pad = width % 4;
  info.paddedWidth = width + info.pad;
  info.height = height;
  return info;
}

MagConversion convertToMag(const MagPicture& picture, const MagOptions& options) {
  MagConversion result;
  result.info = imageInfoFor(picture.width, picture.height);
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  MemoryInput input(picture.pixels);
  convert(input, fieldsFor(options), picture.palette, options.outputCapacity, console, result);
  result.console = sink.text;
  return result;
}

MagConversion convertTiffToMag(std::span<const unsigned char> tiff, const MagOptions& options) {
  MagConversion result;
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  MemoryInput input(tiff);
  const MagFields fields = fieldsFor(options);
  Palette palette{};
  try {
    readTiffHead(input, false, console, result.info, palette);
    result.palette = palette;
    if (!input.seek(static_cast<std::uint64_t>(result.info.stripOffset))) {
      throw Failure(Message::kTiffUnreadable);
    }
  } catch (const Failure& failure) {
    result.failure = failure.message();
    failure.print(console);
    result.console = sink.text;
    return result;
  }
  convert(input, fields, palette, options.outputCapacity, console, result);
  result.console = sink.text;
  return result;
}

MagPicture pictureStoringUnits(int width, int height, std::size_t stored) {
  MagPicture picture{width, height, {}, {}};
  const auto w = static_cast<std::size_t>(width);
  picture.pixels.resize(w * static_cast<std::size_t>(height));
  for (std::size_t unit = 0; unit < picture.pixels.size() / 2; ++unit) {
    unsigned char* at = &picture.pixels[2 * unit];
    if (unit < stored) {
      at[0] = static_cast<unsigned char>((unit + 1) >> 8);
      at[1] = static_cast<unsigned char>((unit + 1) & 0xFF);
    } else {
      const unsigned char* from = 2 * unit % w == 0 ? at - w : at - 2;
      at[0] = from[0];
      at[1] = from[1];
    }
  }
  return picture;
}

Palette distinctPalette() {
  Palette palette{};
  for (std::size_t n = 0; n < palette.size(); ++n) {
    palette[n].red = static_cast<std::int16_t>(n);
    palette[n].green = static_cast<std::int16_t>(255 - n);
    palette[n].blue = static_cast<std::int16_t>(n * 7 % 256);
  }
  return palette;
}

}  // namespace veldrin::test
