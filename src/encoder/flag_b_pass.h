#pragma once
// The first pass of the encoder: reads the image data once, line by line, chooses a flag
// for every unit of two pixels and appends the units that no copy position reproduces to
// the pixel data.

#include <cstddef>

#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"
#include "tiff/image_data.h"

namespace veldrin {

/// Columns the encoder's line tables hold: the widest padded width the TIFF reader admits.
inline constexpr std::size_t kMaxColumns = 2048;

/// The geometry both passes work on, taken from ImageInfo.
struct EncoderGeometry {
  std::size_t paddedWidth = 0;  ///< W, a multiple of 4, at most kMaxColumns
  std::size_t ownWidth = 0;     ///< W - P: the bytes of a line in the image data
  std::size_t height = 0;       ///< H
  /// Raw flag bytes per line: two units of two pixels each.
  std::size_t flagBytesPerLine() const { return paddedWidth / 4; }
};

/// The geometry of `info`. Throws Failure(kTooWide) for a padded width beyond the tables.
EncoderGeometry encoderGeometry(const ImageInfo& info);

/// Takes the raw flags of each line as the flag B pass gives them.
class RawFlagSink {
 public:
  virtual ~RawFlagSink() = default;
  /// The q raw flag bytes of the next line, the left unit of each pair in the high nibble.
  virtual void addLine(const unsigned char* raw) = 0;
};

/// The ways of choosing a line's flags, in the order of preference. They give the same
/// bytes; the later ones need the processor to have the instructions they are named after.
enum class LineKernel { kPortable, kAvx2 };

/// Runs the flag B pass: the raw flags of every line go to `sink`, a line at a time; the
/// stored units go to the pixel chunks and `header.pixelDataSize` counts them. Prints the
/// pass's progress lines. Throws Failure(kImageDataEndedEarly) when a line's data come up
/// short (after that line's progress line, the units before the missing bytes and that
/// line's flags), and Failure(kMemoryChunk). `kernel` must be one the processor can run
/// (see availableLineKernels in encoder/line_kernel.h); the tests run every one.
void runFlagBPass(ImageData& data, const EncoderGeometry& geometry, Console& console,
                  ImageStore& store, MagHeader& header, RawFlagSink& sink, LineKernel kernel);

}  // namespace veldrin
