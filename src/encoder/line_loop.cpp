/*
 * Runs the line kernel one picture line at a time: the caller fills a line's ring row, pads it,
 * then chooses its flags, in line order because rows and choices carry over.
 */
#include "encoder/line_loop.h"

#include <algorithm>
#include <cstring>

namespace veldrin {

// Keeps a reference to `geometry`, which must outlive the loop.
LineLoop::LineLoop(const EncoderGeometry& geometry, LineKernel kernel)
    : geometry_(geometry),
      chooseLine_(lineKernelFunction(kernel)),
      history_(kHistoryRows * kRowUnits, 0),
      choices_(kChoiceUnits, 0),
      raw_(kMaxUnits / 2 + kGroupUnits / 2, 0) {}

unsigned char* LineLoop::rowOf(std::size_t y) { return reinterpret_cast<unsigned char*>(row(y)); }

void LineLoop::pad(std::size_t y) {
  unsigned char* const bytes = rowOf(y);
  std::fill(bytes + geometry_.ownWidth, bytes + geometry_.paddedWidth, 0);
}

std::size_t LineLoop::choose(std::size_t y, std::size_t end, unsigned char* storeInto) {
  LineWork work;
  for (std::size_t up = 0; up < kHistoryRows; ++up) {
    // Above the picture: rows not read yet, zero, which the bounds rules mask.
    work.rows[up] = row(y + kHistoryRows - up);
  }
  work.end = end;
  work.inImage = positionsInImage(y);
  work.previousChoice = choices_.data();
  work.packed = raw_.data();
  work.storeInto = storeInto;
  const std::size_t count = chooseLine_(work);
  const std::size_t q = geometry_.flagBytesPerLine();
  const std::size_t chosen = (end + 1) / 2;
  // raw_ is reused, so an earlier line's flags could remain here; with end = 5, bytes from 3 on
  // are cleared.
  if (chosen < q) std::memset(raw_.data() + chosen, 0, q - chosen);
  return count;
}

}  // namespace veldrin
