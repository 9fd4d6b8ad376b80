#pragma once
// The conversion of one TIFF stream into one MAG stream, on files or in memory: veldrin's
// part of the shared conversion (convert/conversion.h), which the program, the fuzz targets
// and the tests all run.

#include "driver/conversion_settings.h"
#include "encoder/bands/band_output.h"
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
  BandOutput bands;  ///< flag B and the pixel data where the picture was encoded in bands
};

/// Reads the head and first directory of `tiff` into `run.image` and `run.palette` (with
/// the listing when `run.settings.detailListing` is on), prints the screen size line and
/// positions the stream at the image data. Throws the reader's Failure, or
/// Failure(kTiffUnreadable) when the stream cannot be positioned.
void readTiff(InputStream& tiff, Run& run, Console& console);

/// The conversion proper (convertPicture), with `tiff` standing at the image data that
/// `run.image` and `run.palette` describe, and the MAG file written with `run.fields`.
/// Throws Failure at the first failure; the store stays in `run` until the caller releases
/// it, and so do the bands' pieces in `run.bands`.
void convertImage(InputStream& tiff, OutputStream& mag, Run& run, Console& console);

/// readTiff, then convertImage: the whole conversion of a TIFF stream.
void convertTiff(InputStream& tiff, OutputStream& mag, Run& run, Console& console);

}  // namespace veldrin
