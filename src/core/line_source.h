#pragma once
// Where the encoder gets a picture's lines: a TIFF file's image data, or a picture that
// veldrin-import holds in memory.

#include <cstddef>

namespace veldrin {

/// The lines of a picture, top to bottom, each as its own bytes (PictureGeometry::ownBytes),
/// without the padding the encoder adds.
class LineSource {
 public:
  virtual ~LineSource() = default;
  /// Reads the next line's `bytes` bytes into `into`; returns the bytes read, fewer only
  /// where the picture's data end.
  virtual std::size_t readLine(unsigned char* into, std::size_t bytes) = 0;
  /// Whether readLines() can give the first `lines` lines of `bytes` bytes each: then any
  /// thread may read any of them at once, apart from readLine's place.
  virtual bool readsAnyLine(std::size_t /*lines*/, std::size_t /*bytes*/) const { return false; }
  /// Reads up to `count` lines of `bytes` bytes each from line `first` on into `into`, side
  /// by side, without moving readLine's place; returns the whole lines read, fewer only where
  /// the data end. Only where readsAnyLine().
  virtual std::size_t readLines(std::size_t /*first*/, std::size_t /*count*/, std::size_t /*bytes*/,
                                unsigned char* /*into*/) const {
    return 0;
  }
};

}  // namespace veldrin
