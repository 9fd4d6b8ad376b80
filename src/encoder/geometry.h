#pragma once
// What both encoder passes and every kernel share: the picture's geometry as they see it,
// the unit of two pixels, the names of the kernels and the hand-over of raw flags from the
// flag B pass to the flag A pass.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/picture.h"
#include "mag/copy_positions.h"

namespace veldrin {

/// Columns the encoder's line tables hold: the widest padded width the TIFF reader admits.
inline constexpr std::size_t kMaxColumns = 2048;
/// Units in the widest line.
inline constexpr std::size_t kMaxUnits = kMaxColumns / 2;
/// The current line and the 16 above it: all that the copy positions reach.
inline constexpr std::size_t kHistoryRows = kCopyReachLines + 1;
/// Two bytes of a unit as they lie in memory.
using Unit = std::uint16_t;

/// The geometry both passes work on, taken from the picture's.
struct EncoderGeometry {
  std::size_t paddedWidth = 0;  ///< W, a multiple of 4, at most kMaxColumns
  std::size_t ownWidth = 0;     ///< W - P: the bytes of a line in the image data
  std::size_t height = 0;       ///< H
  /// Raw flag bytes per line: two units of two pixels each.
  std::size_t flagBytesPerLine() const { return paddedWidth / 4; }
  /// Raw flag bytes of the whole picture, which is the number of flag A bits.
  std::size_t flagBytes() const { return flagBytesPerLine() * height; }
};

/// The geometry of a picture. Throws Failure(kTooWide) for a padded width beyond the tables.
EncoderGeometry encoderGeometry(const PictureGeometry& picture);

/// Takes the raw flags of each line as the flag B pass gives them.
class RawFlagSink {
 public:
  virtual ~RawFlagSink() = default;
  /// The q raw flag bytes of the next line, the left unit of each pair in the high nibble.
  virtual void addLine(const unsigned char* raw) = 0;
};

/// The ways of running both passes' inner loops, in the order of preference. They give the
/// same bytes; the later ones need the processor to have the instructions they are named
/// after.
enum class LineKernel { kPortable, kAvx2 };

/// The kernels this processor can run, the preferred one last.
std::vector<LineKernel> availableLineKernels();

}  // namespace veldrin
