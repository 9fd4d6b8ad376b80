#include "encoder/flag_b_pass.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/messages.h"
#include "encoder/copy_search.h"
#include "encoder/progress_lines.h"

// Line by line: the line is read into a ring of the rows the copy positions reach, its
// flags are chosen by the line kernel (the fastest the processor can run) and its stored
// units go straight into the current pixel chunk where it has room for the whole line.

namespace veldrin {

void runFlagBPass(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                  ImageStore& store, MagHeader& header, RawFlagSink& sink, LineKernel kernel) {
  const LineKernelFunction chooseLine = lineKernelFunction(kernel);
  const std::size_t width = geometry.paddedWidth;
  const std::size_t units = width / 2;
  const std::size_t q = geometry.flagBytesPerLine();
  // Each row with its zero units on the left and a lane group's room on the right.
  constexpr std::size_t kRowUnits = kLeftUnits + kMaxUnits + kGroupUnits;
  std::vector<Unit> history(kHistoryRows * kRowUnits, 0);
  std::vector<Unit> previousChoice(kMaxUnits + kGroupUnits, 0);
  // The stored units of a line when the current chunk has no room for a whole line.
  std::vector<unsigned char> stored(kMaxColumns + kStoreSlack, 0);
  std::vector<unsigned char> packed(kMaxUnits / 2 + kGroupUnits / 2, 0);
  const auto row = [&history](std::size_t historyRow) {
    return history.data() + historyRow * kRowUnits + kLeftUnits;
  };
  ProgressLines progress(console);
  std::size_t historyRow = 0;
  header.pixelDataSize = 0;

  console.print("フラグＢを生成しています。\n");
  try {
    for (std::size_t y = 0; y < geometry.height; ++y) {
      progress.add(y);
      Unit* line = row(historyRow);
      auto* lineBytes = reinterpret_cast<unsigned char*>(line);
      const std::size_t got = lines.readLine(lineBytes, geometry.ownWidth);
      std::fill(lineBytes + geometry.ownWidth, lineBytes + width, 0);  // the padded columns
      // Units are taken until the first one whose bytes are missing.
      const std::size_t end = got < geometry.ownWidth ? got / 2 : units;

      LineWork work;
      for (std::size_t up = 0; up < kHistoryRows; ++up) {
        work.rows[up] = row((historyRow + kHistoryRows - up) % kHistoryRows);
      }
      work.end = end;
      work.inImage = positionsInImage(y);
      work.previousChoice = previousChoice.data();
      work.packed = packed.data();
      // Where the current chunk has room for the whole line, its stored units go straight
      // there.
      unsigned char* const room = store.roomInChunk(end * sizeof(Unit) + kStoreSlack);
      work.storeInto = room != nullptr ? room : stored.data();
      const std::size_t count = chooseLine(work);
      // Flags from the first unit not chosen on are 0.
      const std::size_t chosen = (end + 1) / 2;
      if (chosen < q) std::memset(packed.data() + chosen, 0, q - chosen);
      sink.addLine(packed.data());
      header.pixelDataSize += static_cast<std::uint32_t>(count * sizeof(Unit));
      if (room != nullptr) {
        store.commitUnits(count * sizeof(Unit));
      } else {
        store.appendUnits(stored.data(), count * sizeof(Unit));
      }
      if (got < geometry.ownWidth) throw Failure(Message::kImageDataEndedEarly);
      historyRow = historyRow + 1 == kHistoryRows ? 0 : historyRow + 1;
    }
  } catch (...) {
    progress.flush();  // the lines begun come before the failure's message
    throw;
  }
  progress.flush();
}

}  // namespace veldrin
