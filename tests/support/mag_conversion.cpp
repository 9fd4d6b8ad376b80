/*
 * Runs the project's conversion with memory streams in place of files and collects everything it
 * leaves behind. convertToMag starts from bare pixels with a geometry it works out itself, while
 * convertTiffToMag starts from a whole TIFF file. Both go through convertWith, which sets up the
 * Run, calls the given conversion and copies the Run's state into the result whether or not it
 * failed. The last two functions make pictures and palettes with known properties.
 */
#include "support/mag_conversion.h"

#include <stdexcept>

#include "driver/conversion.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/files.h"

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

// The program's own conversion on memory streams, and what it left behind.
template <typename Convert>
void convertWith(const MagOptions& options, MagConversion& result, Convert convert) {
  // The console writes into the sink, so the sink is declared first and outlives it.
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  MemoryOutput output(options.outputCapacity);
  Run run;
  run.image = result.info;
  run.palette = result.palette;
  run.fields = fieldsFor(options);
  try {
    // Only a Failure counts as an outcome of the conversion; any other exception passes on to the
    // test.
    convert(output, run, console);
  } catch (const Failure& failure) {
    result.failure = failure.message();
    // Printed to the same console, so the failure text follows whatever the conversion had already
    // written.
    failure.print(console);
  }
  // Reached after a failure as well, so a test can inspect the state and the partial output of a
  // conversion that stopped midway.
  result.info = run.image;
  result.palette = run.palette;
  result.store = std::move(run.store);
  result.header = run.header;
  result.file = output.bytes();
  result.console = sink.text;
}

}  // namespace

ImageInfo imageInfoFor(int width, int height) {
  if (width < 0 || width % 2 != 0) throw std::invalid_argument("width must be even");
  ImageInfo info;
  info.byteOrder = 0;
  info.stripOffset = 0;
  // For an even width the remainder is 0 or 2, and adding it gives a multiple of 4: width 6 gets
  // pad 2 and becomes 8, width 8 stays. An odd width would break this, hence the check above.
  info.pad = width % 4;
  info.paddedWidth = width + info.pad;
  info.height = height;
  return info;
}

MagConversion convertToMag(const MagPicture& picture, const MagOptions& options) {
  MagConversion result;
  result.info = imageInfoFor(picture.width, picture.height);
  result.palette = picture.palette;
  MemoryInput input(picture.pixels);
  convertWith(options, result, [&](OutputStream& output, Run& run, Console& console) {
    convertImage(input, output, run, console);
  });
  return result;
}

MagConversion convertTiffToMag(std::span<const unsigned char> tiff, const MagOptions& options) {
  // Geometry and palette start at their defaults here; the result holds what convertTiff left in
  // the run.
  MagConversion result;
  MemoryInput input(tiff);
  convertWith(options, result, [&](OutputStream& output, Run& run, Console& console) {
    convertTiff(input, output, run, console);
  });
  return result;
}

MagPicture pictureStoringUnits(int width, int height, std::size_t stored) {
  MagPicture picture{width, height, {}, {}};
  const auto w = static_cast<std::size_t>(width);
  picture.pixels.resize(w * static_cast<std::size_t>(height));
  // A unit is two neighbouring pixels, so units are numbered through the whole picture in reading
  // order.
  for (std::size_t unit = 0; unit < picture.pixels.size() / 2; ++unit) {
    unsigned char* at = &picture.pixels[2 * unit];
    if (unit < stored) {
      // The unit's number plus 1, high byte first, makes each stored unit unique and keeps (0, 0)
      // unused: unit 0 is (0, 1), unit 299 is (1, 44). Beyond 65535 stored units the values would
      // repeat.
      at[0] = static_cast<unsigned char>((unit + 1) >> 8);
      at[1] = static_cast<unsigned char>((unit + 1) & 0xFF);
    } else {
      // With a width of 8, unit 4 starts the second line and copies the unit above it. On the
      // first line there is nothing above, which is why that line must be stored in full.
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
    // The components are 16 bits wide, so the remainder is taken explicitly: entry 40 gets 280 -
    // 256 = 24.
    palette[n].blue = static_cast<std::int16_t>(n * 7 % 256);
  }
  return palette;
}

}  // namespace veldrin::test
