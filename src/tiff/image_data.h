#pragma once
// The image data of a TIFF file as the encoder's lines: the one run from the strip position
// on, or the strips of a file with several, in order.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/line_source.h"
#include "platform/files.h"
#include "tiff/image_info.h"

namespace veldrin {

class ImageData final : public LineSource {
 public:
  /// With one run, `tiff` must already stand at `info.stripOffset` (the driver positions it
  /// there); with several strips, each is positioned at in turn.
  ImageData(InputStream& tiff, const ImageInfo& info);
  /// Reads up to `count` bytes; fewer only where the image data end.
  std::size_t read(unsigned char* into, std::size_t count);
  /// Where the first `count` bytes of the image data begin in the stream, when they lie
  /// there side by side (one run, or strips that follow each other in the file) and the
  /// stream can be read at any place (InputStream::readsAt); nothing otherwise.
  std::optional<std::uint64_t> placeOfData(std::size_t count) const;
  /// The next line: read() of its bytes.
  std::size_t readLine(unsigned char* into, std::size_t bytes) override {
    return read(into, bytes);
  }
  /// Where the lines lie side by side in a stream that reads at any place (placeOfData).
  bool readsAnyLine(std::size_t lines, std::size_t bytes) const override {
    return placeOfData(lines * bytes).has_value();
  }
  /// The lines read from their place in the file.
  std::size_t readLines(std::size_t first, std::size_t count, std::size_t bytes,
                        unsigned char* into) const override;

 private:
  InputStream& tiff_;
  const ImageInfo& info_;
  std::size_t nextStrip_ = 0;  // the strip to enter next, with several
  std::size_t stripLeft_ = 0;  // bytes left in it
  bool ended_ = false;
};

}  // namespace veldrin
