#include "import/mag_output.h"

#include <algorithm>
#include <cstring>

#include "driver/conversion.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/files.h"

namespace veldrin::import {
namespace {

// The encoder's progress lines are for veldrin's console; this program shows none.
class DiscardSink final : public ConsoleSink {
 public:
  void write(std::string_view) override {}
};

// The lines of the picture as the encoder reads them: `lineBytes` bytes each, one pixel a
// byte or two (the left one high), filled up with index 0 past the picture's width. Made as
// they are read, so the picture is not held twice.
class LineBytes final : public InputStream {
 public:
  LineBytes(const PalettePicture& picture, std::size_t lineBytes)
      : picture_(picture), lineBytes_(lineBytes), pixelsPerByte_(picture.colours == 256 ? 1 : 2) {}

  std::size_t read(void* into, std::size_t itemSize, std::size_t count) override {
    auto* to = static_cast<unsigned char*>(into);
    const std::size_t total = lineBytes_ * picture_.height;
    const std::size_t bytes = std::min(itemSize * count, total - std::min(total, position_));
    for (std::size_t i = 0; i < bytes; ++i, ++position_) to[i] = byteAt(position_);
    return itemSize == 0 ? 0 : bytes / itemSize;
  }

  bool seek(std::uint64_t offset) override {
    position_ = static_cast<std::size_t>(offset);
    return true;
  }

 private:
  unsigned char pixel(std::size_t line, std::size_t column) const {
    return column < picture_.width ? picture_.indices[line * picture_.width + column] : 0;
  }
  unsigned char byteAt(std::size_t position) const {
    const std::size_t line = position / lineBytes_;
    const std::size_t column = position % lineBytes_ * pixelsPerByte_;
    if (pixelsPerByte_ == 1) return pixel(line, column);
    return static_cast<unsigned char>(pixel(line, column) << 4 | pixel(line, column + 1));
  }

  const PalettePicture& picture_;
  std::size_t lineBytes_;
  std::size_t pixelsPerByte_;
  std::size_t position_ = 0;
};

veldrin::MagFields writerFields(const MagFields& fields) {
  veldrin::MagFields writer;
  writer.readOriginX = fields.originX;
  writer.readOriginY = fields.originY;
  writer.userName = userNameFieldOf(fields.userNameField);
  if (!fields.comment.empty()) writer.comment = fields.comment;
  return writer;
}

}  // namespace

std::vector<unsigned char> encodeMagFile(const PalettePicture& picture, const MagFields& fields) {
  // A flag byte covers two units of two bytes: 4 pixels at one a byte, 8 at two.
  const bool sixteen = picture.colours != 256;
  const std::size_t flagPixels = sixteen ? 8 : 4;
  const std::size_t lineBytes =
      (picture.width + flagPixels - 1) / flagPixels * flagPixels / (sixteen ? 2 : 1);

  ImageInfo lines;  // what the encoder reads: whole lines, nothing to pad
  lines.byteOrder = 0;
  lines.stripOffset = 0;
  lines.paddedWidth = static_cast<std::int32_t>(lineBytes);
  lines.height = static_cast<std::int32_t>(picture.height);
  lines.pad = 0;

  DiscardSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  LineBytes input(picture, lineBytes);
  MemoryOutput mag;
  // The program's own conversion, as veldrin runs it on a TIFF file's image data.
  Run run;
  run.image = lines;
  run.palette = picture.palette;
  run.fields = writerFields(fields);
  run.colours = sixteen ? 16 : 256;
  run.pixelWidth = static_cast<std::int32_t>(picture.width);
  convertImage(input, mag, run, console);
  return mag.bytes();
}

}  // namespace veldrin::import
