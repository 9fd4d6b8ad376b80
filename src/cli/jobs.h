#pragma once
// The run of either tool as a list of jobs, one a picture: INPUT and OUTPUT, or with -d
// every name an input and its output in the folder. One job runs on its own; several run
// as a batch.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch.h"
#include "cli/own_output.h"
#include "platform/files.h"

namespace veldrin::cli {

/// One picture, from its input to its output.
struct Job {
  std::string input;
  std::string output;
  bool outputNamed = false;  ///< OUTPUT was given as the second of two names
  /// The temporary files that killed runs left for the output are removed already (for a
  /// folder of outputs, in one reading of the folder), or still to be removed at its open.
  OutputFile::StaleTemporaries stale = OutputFile::StaleTemporaries::kRemove;
};

/// How a tool's refusals of its names speak of its files.
struct NameWords {
  std::string_view none;     ///< for no name at all: "no MAG file given"
  std::string_view output;   ///< standard input's output with -d: "its PNG file"
  std::string_view several;  ///< what -d is for: "preview several MAG files"
};

/// Refuses, with Failure(kParameter), names that make no run: -d with an empty folder, no
/// name, standard input ("-") with -d, whose output would have no name, and more than two
/// names without -d.
void checkNames(const std::vector<std::string>& names, const std::optional<std::string>& folder,
                const NameWords& words);

/// The jobs of a run. Without a folder: names[0] to names[1], or to its default name with
/// `extension`. With one: every name is an input, written into the folder, which is made
/// (with the folders above it) when missing. Two inputs that would meet at one output are
/// refused before anything is made: Failure(kParameter); a folder that cannot be made:
/// Failure(kOpen). In a folder, the temporary files that killed runs left for the outputs are
/// removed at once, in one reading of it, rather than at each output's open.
std::vector<Job> listJobs(const std::vector<std::string>& names,
                          const std::optional<std::string>& folder, std::string_view extension);

/// checkOutput for the job, with `hint` as a second line when the refused output was
/// named as a second name and is a picture: most likely the second of two inputs.
void checkJobOutput(const Job& job, OutputKind kind, bool force, std::string_view hint);

/// Runs the jobs and prints their reports: one job of a run without a folder on this
/// thread, else as a batch (`settings`). Returns the status of the run.
ExitStatus runJobs(const std::vector<Job>& jobs, bool batch,
                   const std::function<Report(const Job&)>& convert, const BatchSettings& settings,
                   std::ostream& out, std::ostream& err);

}  // namespace veldrin::cli
