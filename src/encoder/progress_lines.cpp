#include "encoder/progress_lines.h"

namespace veldrin {
namespace {

// Enough lines to make the console's per-print cost vanish, few enough that a terminal
// still shows the count moving on a slow disk.
constexpr std::size_t kBatchBytes = 4096;

std::string inEncoding(const Console& console, const char* utf8) {
  return console.encoding() == ConsoleEncoding::kShiftJis ? toShiftJis(utf8) : std::string(utf8);
}

}  // namespace

ProgressLines::ProgressLines(Console& console)
    : console_(console),
      head_(inEncoding(console, "（")),
      tail_(inEncoding(console, "）ＬＩＮＥ生成中。\r")) {
  pending_.reserve(kBatchBytes + 64);
}

void ProgressLines::add(std::size_t line) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  pending_ += head_;
  if (count < 4) pending_.append(4 - count, ' ');
  while (count != 0) pending_.push_back(digits[--count]);
  pending_ += tail_;
  if (pending_.size() >= kBatchBytes) flush();
}

void ProgressLines::flush() {
  if (pending_.empty()) return;
  console_.writeEncoded(pending_);  // head and tail are in the console's encoding already
  pending_.clear();
}

}  // namespace veldrin
