#pragma once
// The conversion of one TIFF stream into one MAG stream: the one sequence that the program,
// the fuzz targets and the tests all run, on files or in memory.

#include "driver/conversion_settings.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tiff/image_info.h"

namespace veldrin {

/// The records of one run; every operation receives the ones it reads and writes.
struct Run {
  ConversionSettings settings;
  ImageInfo image;
  Palette palette{};
  ImageStore store;
  MagHeader header;
  MagFields fields;  ///< what the writer takes from the settings, once they are settled
  /// 256, or 16 for a picture of 4-bit pixels packed two a byte in the encoded lines.
  int colours = 256;
  /// The picture's own width in pixels when the encoded lines are not one byte a pixel of the
  /// image's own width (16 colours, or lines filled up by their maker); -1: the image's own.
  std::int32_t pixelWidth = -1;
};

/// Reads the head and first directory of `tiff` into `run.image` and `run.palette` (with
/// the listing when `run.settings.detailListing` is on), prints the screen size line and
/// positions the stream at the image data. Throws the reader's Failure, or
/// Failure(kTiffUnreadable) when the stream cannot be positioned.
void readTiff(InputStream& tiff, Run& run, Console& console);

/// The conversion proper, with `tiff` standing at the image data that `run.image` and
/// `run.palette` describe: allocates the store, encodes, writes the MAG file with
/// `run.fields` and passes on what `mag` still holds, as a write of its own. Throws Failure
/// at the first failure; the store stays in `run` until the caller releases it.
void convertImage(InputStream& tiff, OutputStream& mag, Run& run, Console& console);

/// readTiff, then convertImage: the whole conversion of a TIFF stream.
void convertTiff(InputStream& tiff, OutputStream& mag, Run& run, Console& console);

}  // namespace veldrin
