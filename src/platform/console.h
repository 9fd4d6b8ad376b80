#pragma once
// The console: the program's texts go to standard output as Shift_JIS bytes with every
// line feed written as CR LF, as on the machines the MAG format comes from.

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/files.h"

namespace veldrin {

/// Where console bytes end up: standard output, or a string in tests.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  /// Takes bytes as they are; failures of the console are not reported.
  virtual void write(std::string_view bytes) = 0;
  /// Passes on anything held back.
  virtual void flush() {}
  /// Sends nothing more, nor anything held back, into this file (the MAG file when standard
  /// output names it too).
  virtual void keepAwayFrom(const FileIdentity& file) { (void)file; }
};

/// How the fixed texts are encoded on the way out.
enum class ConsoleEncoding {
  kShiftJis,  ///< the bytes of the original texts (always when redirected)
  kUtf8,      ///< readable on a modern UTF-8 terminal
};

/// Formats the program's texts. Formats are UTF-8 literals in the source; they are turned
/// into Shift_JIS (or kept in UTF-8) before formatting, so arguments such as file and user
/// names pass through byte for byte. Every line feed goes out as CR LF.
class Console {
 public:
  Console(ConsoleSink& sink, ConsoleEncoding encoding) : sink_(sink), encoding_(encoding) {}

  /// printf-style output of a fixed text.
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void printv(const char* format, std::va_list args);
  /// Writes text that is already in the console's encoding, as it is but for line feeds,
  /// which go out as CR LF: for text the caller has formatted itself.
  void writeEncoded(std::string_view text);
  void flush() { sink_.flush(); }
  void keepAwayFrom(const FileIdentity& file) { sink_.keepAwayFrom(file); }
  ConsoleEncoding encoding() const { return encoding_; }

 private:
  ConsoleSink& sink_;
  ConsoleEncoding encoding_;
  std::string line_;  // reused for every print
};

/// Writes bytes to standard error as they are, once; a failure is not reported.
void writeStandardError(std::string_view bytes);

/// Converts a fixed UTF-8 text of the program to its Shift_JIS (code page 932) bytes. A
/// character without a code page 932 form throws std::invalid_argument, so a new text with
/// such a character fails its test at once.
std::string toShiftJis(std::string_view utf8);

/// Console sink for standard output: unbuffered on a terminal, buffered otherwise.
class StdoutSink final : public ConsoleSink {
 public:
  StdoutSink();
  ~StdoutSink() override;
  StdoutSink(const StdoutSink&) = delete;
  StdoutSink& operator=(const StdoutSink&) = delete;
  void write(std::string_view bytes) override;
  void flush() override;
  /// When standard output is that file, the console goes to standard error instead, or
  /// nowhere when that is the file too.
  void keepAwayFrom(const FileIdentity& file) override;
  bool isTerminal() const { return terminal_; }

 private:
  bool terminal_;
  int fd_;  // standard output, standard error, or -1 for nowhere
  std::string pending_;
};

/// Console sink that keeps every byte, for tests.
class StringSink final : public ConsoleSink {
 public:
  void write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

/// The encoding to use for standard output: UTF-8 only when it is a terminal and the
/// locale's character set (LC_ALL, LC_CTYPE, LANG) names UTF-8.
ConsoleEncoding chooseConsoleEncoding(bool stdoutIsTerminal, const Environment& environment);

}  // namespace veldrin
