#pragma once
// The work a thread carries from line to line of the flag B pass, whether it runs the whole
// picture or a band of it: the ring of rows the copy positions reach, the choice carried
// down each column, and the chosen line's raw flags.

#include <cstddef>
#include <vector>

#include "encoder/copy_search.h"
#include "encoder/geometry.h"

namespace veldrin {

/// One thread's lines of the flag B pass, each chosen by the line kernel.
class LineLoop {
 public:
  /// Rows of the history: the zero units on the left and a lane group's room on the right.
  static constexpr std::size_t kRowUnits = kLeftUnits + kMaxUnits + kGroupUnits;
  /// The choices of a line: room for a lane group beyond the widest.
  static constexpr std::size_t kChoiceUnits = kMaxUnits + kGroupUnits;

  /// A loop from no line above: zero rows, no choices. Throws std::bad_alloc.
  LineLoop(const EncoderGeometry& geometry, LineKernel kernel);

  /// Where line y's own bytes are read to: its row of the history.
  unsigned char* rowOf(std::size_t y);
  /// Zeroes line y's padded columns, once its own bytes are read.
  void pad(std::size_t y);
  /// Chooses the flags of line y's units [0, end) (the rows of the 16 lines above it read
  /// before), from the choices of the line above; the flags from `end` on are 0. Stores the
  /// units no position reproduces at `storeInto` (room for `end` units and kStoreSlack bytes
  /// more) and returns how many.
  std::size_t choose(std::size_t y, std::size_t end, unsigned char* storeInto);
  /// The raw flags of the line chosen last: q bytes.
  const unsigned char* raw() const { return raw_.data(); }
  /// The choices carried down each column: kChoiceUnits of them, the line chosen last's.
  std::vector<Unit>& choices() { return choices_; }

 private:
  Unit* row(std::size_t y) { return history_.data() + y % kHistoryRows * kRowUnits + kLeftUnits; }

  const EncoderGeometry& geometry_;
  LineKernelFunction chooseLine_;
  std::vector<Unit> history_;
  std::vector<Unit> choices_;
  std::vector<unsigned char> raw_;
};

}  // namespace veldrin
