/*
 * Turns a tool's file names into jobs and runs them. The steps build on each other: checkNames
 * refuses an empty list, listJobs needs that when it takes the first name, and runJobs converts
 * the listed jobs, either directly or through runBatch. checkJobOutput looks at a single job and
 * adds a hint to some of the refusals that checkOutput throws.
 */
#include "cli/jobs.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "cli/names.h"
#include "cli/output.h"
#include "core/messages.h"
#include "platform/files.h"

namespace veldrin::cli {

void checkNames(const std::vector<std::string>& names, const std::optional<std::string>& folder,
                const NameWords& words) {
  const auto wrong = [](const std::string& text) { throw Failure(ExitStatus::kParameter, text); };
  if (folder && folder->empty()) wrong("-d takes a folder, not ''");
  if (names.empty()) wrong(std::string(words.none));
  if (folder) {
    if (std::find(names.begin(), names.end(), kStandardStream) != names.end()) {
      wrong("standard input ('-') does not go with -d: " + std::string(words.output) +
            " would have no name");
    }
  } else if (names.size() > 2) {
    wrong("too many file names: " + quote(names[2]) + "; to " + std::string(words.several) +
          " into a folder, use -d DIR");
  }
}

std::vector<Job> listJobs(const std::vector<std::string>& names,
                          const std::optional<std::string>& folder, std::string_view extension) {
  std::vector<Job> jobs;
  if (!folder) {
    const std::string& input = names.at(0);
    const bool named = names.size() == 2;
    jobs.push_back({input, named ? names[1] : defaultOutputName(input, extension), named});
    return jobs;
  }
  std::map<std::string, std::string> inputOf;
  for (const std::string& input : names) {
    Job job{input, outputInFolder(*folder, input, extension), false};
    // The map is keyed by output to find clashes: with folder "out" and extension ".mag", "a.png"
    // and "b/a.tif" both give "out/a.mag". emplace keeps the first input, which the message then
    // names. The same input given twice is refused too.
    const auto [met, fresh] = inputOf.emplace(job.output, input);
    if (!fresh) {
      throw Failure(ExitStatus::kParameter, quote(met->second) + " and " + quote(input) +
                                                " would both become " + quote(job.output) +
                                                "; convert them into two folders");
    }
    jobs.push_back(std::move(job));
  }
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  // create_directories reports no error for a folder that already exists; the second test catches
  // a path that is something else.
  if (error || !std::filesystem::is_directory(*folder)) {
    throw Failure(ExitStatus::kOpen, "cannot create the folder " + quote(*folder) + ": " +
                                         (error ? error.message() : "it is a file"));
  }
  std::vector<std::string> outputs;
  outputs.reserve(jobs.size());
  for (Job& job : jobs) {
    outputs.push_back(job.output);
    job.stale = OutputFile::StaleTemporaries::kAlreadyRemoved;
  }
  removeStaleTemporaries(outputs);
  return jobs;
}

void checkJobOutput(const Job& job, OutputKind kind, bool force, std::string_view hint) {
  try {
    checkOutput(job.input, job.output, kind, force);
  } catch (const Failure& failure) {
    // The hint fits only a named picture that may have been meant as another input. In the other
    // cases, such as the input named as its own output, the original refusal goes on unchanged.
    if (!job.outputNamed || !looksLikePicture(job.output) || isOwnOutput(job.output, kind) ||
        isSameFile(job.input, job.output)) {
      throw;
    }
    throw Failure(failure.status(), failure.text() + "\nhint: " + std::string(hint));
  }
}

ExitStatus runJobs(const std::vector<Job>& jobs, bool batch,
                   const std::function<Report(const Job&)>& convert, const BatchSettings& settings,
                   std::ostream& out, std::ostream& err) {
  if (!batch) {
    // A Failure thrown by convert leaves this function, while in a batch it becomes that job's
    // report.
    const Report report = convert(jobs.at(0));
    printReport(report, settings.program, out, err);
    return report.status;
  }
  return runBatch(
      jobs.size(), [&](std::size_t index) { return convert(jobs[index]); }, settings, out, err);
}

}  // namespace veldrin::cli
