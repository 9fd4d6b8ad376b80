#pragma once
// The MAG encoder: the flag B pass (copy-position search and pixel data) and the flag A pass
// (packing), run as one operation that hands the writer the three encoded sections.

#include "core/line_source.h"
#include "core/picture.h"
#include "encoder/bands/band_output.h"
#include "encoder/geometry.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "mag/mag_writer.h"
#include "platform/console.h"

namespace veldrin {

/// The sections of an encoding as the writer takes them, and where the picture was encoded
/// in bands, the memory of the bands' pieces: the sections hold while this and the store
/// live, moved or not.
struct EncodedImage {
  MagSections sections;
  BandOutput bands;  ///< nothing on one thread
  bool inBands() const { return bands.holdsBands(); }
};

/// Reads the picture's lines (in bands of lines on several threads where encoderThreads says
/// so and `lines` reads any line) and fills the store with flag A, flag B and the pixel data;
/// sets `flagBSize` and `pixelDataSize` of `header`. Prints the progress lines. `store` must
/// be fresh from allocateImageStore(picture). Returns the sections as they lie in `store`
/// and in the bands' memory. Throws
/// Failure(kImageDataEndedEarly) when the image data end before the last line,
/// Failure(kMemoryChunk) when a pixel chunk cannot be had, and Failure(kTooWide) for a padded width
/// beyond 2048 columns (which the TIFF reader refuses before).
EncodedImage encodeImage(LineSource& lines, const PictureGeometry& picture, Console& console,
                         ImageStore& store, MagHeader& header);

/// The processors, pixels and threads that decide whether a picture is encoded in bands of
/// lines on several threads: on fewer processors, or a smaller picture, bands do not pay
/// (doc/performance.md).
inline constexpr unsigned kFewestProcessorsForBands = 4;
inline constexpr std::size_t kFewestPixelsForBands = std::size_t{1} << 20;
inline constexpr unsigned kMostBandThreads = 8;

/// The threads encodeImage takes for a picture on so many usable processors (it asks
/// usableProcessors()): one, or on kFewestProcessorsForBands processors and more, for a
/// picture of kFewestPixelsForBands and more, one a processor up to kMostBandThreads, and no
/// more than one for each 512 lines.
unsigned encoderThreads(const EncoderGeometry& geometry, unsigned processors);

/// encodeImage with the given kernel in both passes, which the processor must be able to
/// run (see availableLineKernels), on `threads` threads: bands of lines on two or more (see
/// bands/band_encoder.h), as many as the picture has bands; the same bytes on any number.
EncodedImage encodeImage(LineSource& lines, const PictureGeometry& picture, Console& console,
                         ImageStore& store, MagHeader& header, LineKernel kernel,
                         unsigned threads = 1);

/// The sections of a finished encoding on one thread in `store`, read-only: flag A and
/// flag B each with the byte that makes its size even, and the pixel chunks.
MagSections encodedSections(const EncoderGeometry& geometry, const ImageStore& store,
                            const MagHeader& header);

/// The sections of a finished encoding: in `bands` where it holds the bands' pieces (flag A
/// still in `store`), else in `store` alone.
MagSections encodedSections(const EncoderGeometry& geometry, const ImageStore& store,
                            const MagHeader& header, const BandOutput& bands);

}  // namespace veldrin
