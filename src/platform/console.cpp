/*
 * Turns the program's UTF-8 format strings into console bytes and hands them to a sink. A print is
 * converted first, then formatted, then given its CR LF line ends, and reaches the sink as one
 * write. The standard output sink gathers bytes in pending_ and picks their destination only when
 * it flushes, so a change of descriptor also redirects what is still waiting.
 */
#include "platform/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/cp932.h"
#include "platform/environment.h"
#include "platform/terminal.h"

namespace veldrin {

std::string toShiftJis(std::string_view utf8) {
  std::optional<std::string> bytes = utf8ToCp932(utf8);
  // The texts are the program's own literals: a failure here is a programming error.
  if (!bytes) throw std::invalid_argument("console text without a code page 932 form");
  return std::move(*bytes);
}

void writeStandardError(std::string_view bytes) {
  (void)!::write(STDERR_FILENO, bytes.data(), bytes.size());
}

void Console::print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  printv(format, args);
  va_end(args);
}

void Console::printv(const char* format, std::va_list args) {
  // Shift_JIS second bytes never fall on '%' (0x25), so the converted format still formats.
  const std::string converted =
      encoding_ == ConsoleEncoding::kShiftJis ? toShiftJis(format) : std::string(format);
  // The arguments are walked twice, to measure and to format. vsnprintf leaves the list it used
  // indeterminate, so measuring takes a copy.
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, converted.c_str(), again);
  va_end(again);
  if (size <= 0) return;
  // One byte more than the text, for the NUL vsnprintf writes: 5 characters need 6 bytes, and
  // pop_back then drops the NUL.
  std::string formatted(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(formatted.data(), formatted.size(), converted.c_str(), args);
  formatted.pop_back();
  writeEncoded(formatted);
}

void Console::writeEncoded(std::string_view text) {
  line_.clear();
  // Runs between line feeds go over whole (the progress lines hold none).
  for (std::size_t feed = text.find('\n'); feed != std::string_view::npos; feed = text.find('\n')) {
    line_.append(text.substr(0, feed));
    line_ += "\r\n";
    text.remove_prefix(feed + 1);
  }
  line_.append(text);
  sink_.write(line_);
}

StdoutSink::StdoutSink()
    : terminal_(veldrin::isTerminal(StandardStream::kOutput)), fd_(STDOUT_FILENO) {}

// Redirected output below the buffer limit may still be waiting here; without this flush it would
// be lost.
StdoutSink::~StdoutSink() { flush(); }

void StdoutSink::write(std::string_view bytes) {
  pending_.append(bytes);
  // Redirected output waits until 65536 bytes have gathered.
  if (terminal_ || pending_.size() >= 1 << 16) flush();
}

// Must run before a flush to protect the file: bytes already flushed are in it.
void StdoutSink::keepAwayFrom(const FileIdentity& file) {
  if (fd_ != STDOUT_FILENO || identityOfDescriptor(STDOUT_FILENO) != file) return;
  fd_ = identityOfDescriptor(STDERR_FILENO) == file ? -1 : STDERR_FILENO;
  terminal_ = fd_ == STDERR_FILENO && veldrin::isTerminal(StandardStream::kError);
}

void StdoutSink::flush() {
  if (fd_ < 0) pending_.clear();
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n <= 0) break;  // console failures do not change the run
    done += static_cast<std::size_t>(n);
  }
  // Also drops what a failed write left over, so it is not retried.
  pending_.clear();
}

ConsoleEncoding chooseConsoleEncoding(bool stdoutIsTerminal, const Environment& environment) {
  if (!stdoutIsTerminal) return ConsoleEncoding::kShiftJis;
  return localeIsUtf8(environment) ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
}

}  // namespace veldrin
