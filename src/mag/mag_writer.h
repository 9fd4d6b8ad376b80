#pragma once
// Writing the MAG file front to back from the finished store.

#include "driver/conversion_settings.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tiff/image_info.h"

namespace veldrin {

/// Prints the progress line and writes the signature, the user name field, the comment and
/// the terminator. Throws Failure(kWrite1 .. kWrite4) at the first write that fails.
void writeMagSignature(OutputStream& mag, const ConversionSettings& settings, Console& console);

/// Completes `header` and writes it, the palette, flag A, flag B and the pixel data, from
/// `store` as encodeImage left it. Throws Failure(kWrite5 .. kWrite9_1) at the first write
/// that fails; with a buffered stream that is the write during which the stream fails, which
/// may lie after the bytes that could not be passed on.
void writeMagImage(OutputStream& mag, const ConversionSettings& settings, const ImageInfo& info,
                   const Palette& palette, ImageStore& store, MagHeader& header);

/// writeMagImage for a 16-colour picture: `info` describes the packed lines the encoder
/// took (two pixels a byte, so `paddedWidth` counts bytes and no pad), `pixelWidth` is the
/// picture's own width in pixels, and only the first 16 entries of `palette` are written.
/// The x read origin of `settings` must be a multiple of 8. Fails as writeMagImage does.
void writeMagImage16(OutputStream& mag, const ConversionSettings& settings, const ImageInfo& info,
                     std::int32_t pixelWidth, const Palette& palette, ImageStore& store,
                     MagHeader& header);

}  // namespace veldrin
