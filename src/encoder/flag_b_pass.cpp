#include "encoder/flag_b_pass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/messages.h"
#include "encoder/copy_search.h"
#include "encoder/line_loop.h"
#include "encoder/progress_lines.h"

// Line by line through the line loop: its flags are chosen by the line kernel (the fastest
// the processor can run) and its stored units go straight into the current pixel chunk
// where it has room for the whole line.

namespace veldrin {

void runFlagBPass(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                  ImageStore& store, MagHeader& header, RawFlagSink& sink, LineKernel kernel) {
  const std::size_t units = geometry.paddedWidth / 2;
  LineLoop loop(geometry, kernel);
  // The stored units of a line when the current chunk has no room for a whole line.
  std::vector<unsigned char> stored(kMaxColumns + kStoreSlack, 0);
  ProgressLines progress(console);
  header.pixelDataSize = 0;

  console.print("フラグＢを生成しています。\n");
  try {
    for (std::size_t y = 0; y < geometry.height; ++y) {
      progress.add(y);
      const std::size_t got = lines.readLine(loop.rowOf(y), geometry.ownWidth);
      loop.pad(y);
      // Units are taken until the first one whose bytes are missing.
      const std::size_t end = got < geometry.ownWidth ? got / 2 : units;
      // Where the current chunk has room for the whole line, its stored units go straight
      // there.
      unsigned char* const room = store.roomInChunk(end * sizeof(Unit) + kStoreSlack);
      const std::size_t count = loop.choose(y, end, room != nullptr ? room : stored.data());
      sink.addLine(loop.raw());
      header.pixelDataSize += static_cast<std::uint32_t>(count * sizeof(Unit));
      if (room != nullptr) {
        store.commitUnits(count * sizeof(Unit));
      } else {
        store.appendUnits(stored.data(), count * sizeof(Unit));
      }
      if (got < geometry.ownWidth) throw Failure(Message::kImageDataEndedEarly);
    }
  } catch (...) {
    progress.flush();  // the lines begun come before the failure's message
    throw;
  }
  progress.flush();
}

}  // namespace veldrin
