#pragma once
// The check both tools' end-to-end tests make of an output they must refuse to write: the
// run fails as it should, and the folder keeps every file as it was.

#include <functional>
#include <string>

#include "support/program_run.h"

namespace veldrin {

/// Writes `bytes` to `existing` in `folder` (unless empty: the file is there already), runs
/// `run` and checks with gtest that it refused the output: status 3, nothing on standard
/// output, exactly `errors` on standard error, `existing` byte for byte as it was and no
/// entry of the folder made or removed.
void expectOutputRefused(const ScratchDirectory& folder, const std::string& existing,
                         const std::string& bytes, const std::function<ProgramOutcome()>& run,
                         const std::string& errors);

}  // namespace veldrin
