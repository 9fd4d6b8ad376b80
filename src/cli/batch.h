#pragma once
// Many pictures in one run: a pool of worker threads converts them at once, and what each
// has to say is printed in the order of the inputs, as if they had run one after another.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/exit_status.h"

namespace veldrin {
class Failure;
}

namespace veldrin::cli {

/// What one picture's conversion has to say, in the order it says it, and how it ended.
struct Report {
  enum class Channel { kOutput, kError };
  struct Line {
    Channel channel;
    std::string text;  ///< without the program's name and the line feed; may hold several lines
  };
  std::vector<Line> lines;
  ExitStatus status = ExitStatus::kSuccess;

  /// A line for standard output, such as "wrote 'pic.mag' (...)".
  void output(std::string text) { lines.push_back({Channel::kOutput, std::move(text)}); }
  /// A line for standard error, such as a note.
  void error(std::string text) { lines.push_back({Channel::kError, std::move(text)}); }
  /// The failure's line, and its status as the picture's.
  void fail(const Failure& failure);
  /// The line of a finished output, "wrote 'pic.mag' (details)": for standard output, or
  /// for standard error when the output is standard output ("-"), which holds the file.
  void wrote(std::string_view output, std::string_view details);
};

/// Prints the report: its output lines on `out`, each line of its error lines after
/// "PROGRAM: " on `err`, each stream flushed before the other is written so that a
/// terminal that shows both keeps their order.
void printReport(const Report& report, std::string_view program, std::ostream& out,
                 std::ostream& err);

/// Prints a failure of the whole run, before or beside any picture's: its lines after
/// "PROGRAM: " on `err`, and for wrong arguments the pointer "PROGRAM: try 'PROGRAM --help'
/// for the options". Returns the failure's status.
ExitStatus printRunFailure(const Failure& failure, std::string_view program, std::ostream& err);

/// How a batch runs.
struct BatchSettings {
  std::string_view program;  ///< the name that begins every line on standard error
  unsigned workers = 1;      ///< threads converting at once; fewer when there are fewer jobs
  bool progress = false;     ///< a self-overwriting "37/500 pictures" on `err`, a terminal

  /// A tool's batch: a worker for every processor it may use, and the progress line when
  /// standard error is a terminal, unless the user asked for quiet.
  static BatchSettings forTool(std::string_view program, bool quiet);
};

/// Runs job(0) ... job(count - 1) on a pool of workers and prints each report as soon as it
/// and every one before it are done. A job that fails does not stop the others; a Failure
/// or a shortage of memory it throws becomes its report. When any failed, the last line is
/// "PROGRAM: 3 of 500 pictures failed". Returns the status of the first failed job in the
/// order of the jobs, or kSuccess.
ExitStatus runBatch(std::size_t count, const std::function<Report(std::size_t)>& job,
                    const BatchSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace veldrin::cli
