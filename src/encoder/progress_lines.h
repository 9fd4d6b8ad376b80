#pragma once
// The flag B pass's progress line, one per image line, formatted by hand and handed to the
// console in batches: the bytes on standard output are those of one print per line, at a
// small part of the cost of formatting and converting the text 65535 times.

#include <cstddef>
#include <string>

#include "platform/console.h"

namespace veldrin {

/// Collects "（%4d）ＬＩＮＥ生成中。\r" lines in the console's encoding.
class ProgressLines {
 public:
  explicit ProgressLines(Console& console);
  /// Adds the line for image line `line` (0 to 65534: right-aligned in four columns, more
  /// digits widen it, as %4d does). Passes a full batch on to the console.
  void add(std::size_t line);
  /// Passes on what is collected: before anything else is printed (a failure's message
  /// included) and at the end of the pass.
  void flush();

 private:
  Console& console_;
  std::string head_;  // "（" in the console's encoding
  std::string tail_;  // "）ＬＩＮＥ生成中。\r"
  std::string pending_;
};

}  // namespace veldrin
