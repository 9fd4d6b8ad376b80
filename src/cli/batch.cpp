/*
 * Converts many pictures on worker threads while the calling thread prints. Workers claim job
 * indexes from an atomic counter and put each finished Report into the slot of its index; the
 * calling thread goes through the slots in job order, so a report that is ready early waits for
 * those before it. One mutex guards the slots and the finished count, and a condition variable
 * tells the printing thread that they changed. Workers leave the progress line alone, so it needs
 * no lock.
 */
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/names.h"
#include "core/messages.h"
#include "platform/processor.h"
#include "platform/terminal.h"

namespace veldrin::cli {
namespace {

// Handlers are tried in order, so bad_alloc has to come before std::exception to get its own
// words. An exception that left a worker's thread function would end the whole program through
// std::terminate.
Report runJob(const std::function<Report(std::size_t)>& job, std::size_t index) {
  Report report;
  try {
    report = job(index);
  } catch (const Failure& failure) {
    report.fail(failure);
  } catch (const std::bad_alloc&) {
    report.fail(Failure(ExitStatus::kRefused, "not enough memory"));
  } catch (const std::exception& unforeseen) {
    // One picture's fault must not end the others' run with it.
    report.fail(Failure(ExitStatus::kRefused, unforeseen.what()));
  }
  return report;
}

// The progress line on a terminal: drawn after "\r", cleared with blanks before any other
// line is printed.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool shown, std::size_t total)
      : err_(err), shown_(shown), total_(total) {}

  void show(std::size_t finished) {
    if (!shown_) return;
    clear();
    text_ = std::to_string(finished) + "/" + std::to_string(total_) +
            (total_ == 1 ? " picture" : " pictures");
    err_ << text_ << std::flush;
  }
  // An empty text_ means that nothing stands on the line, so a second clear() does nothing. The
  // text is plain ASCII, which makes its size the number of columns to blank.
  void clear() {
    if (text_.empty()) return;
    err_ << '\r' << std::string(text_.size(), ' ') << '\r' << std::flush;
    text_.clear();
  }

 private:
  std::ostream& err_;
  bool shown_;
  std::size_t total_;
  std::string text_;
};

}  // namespace

void Report::fail(const Failure& failure) {
  error(failure.text());
  status = failure.status();
}

BatchSettings BatchSettings::forTool(std::string_view program, bool quiet) {
  return BatchSettings{program, usableProcessors(), !quiet && isTerminal(StandardStream::kError)};
}

void Report::wrote(std::string_view output, std::string_view details) {
  std::string line = "wrote " + outputName(output) + " (";
  line += details;
  line += ')';
  if (output == kStandardStream) {
    error(std::move(line));
  } else {
    // The parameter hides the method of the same name, hence this->.
    this->output(std::move(line));
  }
}

void printReport(const Report& report, std::string_view program, std::ostream& out,
                 std::ostream& err) {
  for (const Report::Line& line : report.lines) {
    if (line.channel == Report::Channel::kOutput) {
      out << line.text << '\n' << std::flush;
      continue;
    }
    std::size_t start = 0;
    // With <=, an empty text still prints as one line with its prefix, as does the empty piece
    // after a final line feed. "a\nb" gives pieces at 0 and 2, then start = 4 exceeds the size 3
    // and ends the loop.
    while (start <= line.text.size()) {
      const std::size_t end = std::min(line.text.find('\n', start), line.text.size());
      err << program << ": " << std::string_view(line.text).substr(start, end - start) << '\n';
      start = end + 1;
    }
    err << std::flush;
  }
}

ExitStatus printRunFailure(const Failure& failure, std::string_view program, std::ostream& err) {
  Report report;
  report.fail(failure);
  printReport(report, program, err, err);
  if (failure.status() == ExitStatus::kParameter) {
    err << program << ": try '" << program << " --help' for the options\n";
  }
  return failure.status();
}

ExitStatus runBatch(std::size_t count, const std::function<Report(std::size_t)>& job,
                    const BatchSettings& settings, std::ostream& out, std::ostream& err) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<Report>> reports(count);
  std::size_t finished = 0;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t index = next++; index < count; index = next++) {
      Report report = runJob(job, index);
      const std::lock_guard<std::mutex> lock(mutex);
      reports[index] = std::move(report);
      ++finished;
      changed.notify_one();
    }
  };
  std::vector<std::thread> workers;
  // 8 workers for 3 jobs start 3 threads; a setting of 0 counts as 1, and without jobs no thread
  // starts.
  const std::size_t wanted = std::min<std::size_t>(std::max(settings.workers, 1u), count);
  try {
    while (workers.size() < wanted) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // The system gives no more threads: those started do the work, or this one alone.
    if (workers.empty()) work();
  }

  ProgressLine progress(err, settings.progress, count);
  ExitStatus first = ExitStatus::kSuccess;
  std::size_t failed = 0;
  std::size_t shown = 0;
  progress.show(0);
  for (std::size_t index = 0; index < count; ++index) {
    Report report;
    {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        // Wakes for the awaited report or for a new count: when job 1 ends before job 0, the count
        // 1 is drawn and the wait for job 0 goes on. The lock is released while drawing so that
        // workers can store their reports meanwhile.
        changed.wait(lock, [&] { return reports[index].has_value() || finished != shown; });
        if (finished != shown) {
          shown = finished;
          lock.unlock();
          progress.show(shown);
          lock.lock();
        }
        if (reports[index]) break;
      }
      report = std::move(*reports[index]);
      reports[index].reset();
    }
    if (!report.lines.empty()) {
      progress.clear();
      printReport(report, settings.program, out, err);
      progress.show(shown);
    }
    if (report.status != ExitStatus::kSuccess) {
      // Reports are taken in job order, so the first failure met here has the lowest index,
      // whichever job failed first in time.
      if (failed++ == 0) first = report.status;
    }
  }
  for (std::thread& worker : workers) worker.join();
  progress.clear();
  if (failed > 0) {
    err << settings.program << ": " << failed << " of " << counted(count, "picture") << " failed\n"
        << std::flush;
  }
  return first;
}

}  // namespace veldrin::cli
