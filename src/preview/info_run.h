#pragma once
// veldrin-preview --info and --json: what each of many MAG files says about itself, in the
// order given, for a person or a catalogue script.

#include <ostream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "core/exit_status.h"

namespace veldrin {

/// Reads every MAG file of `names` ("-": standard input) and prints its block of text, or
/// with `json` its JSON object on one line, on `out`, in the order of the names; several
/// files are read at once as a batch (`settings`). A damaged file still gets its block or
/// object, with the fields that could be read and the damage, and then its failure on
/// `err`; a file that cannot be read (missing, a folder, too large) gets only its failure.
/// A failure is one of the run: with several files the last line on `err` counts them, and
/// the run ends with the status of the first that failed (3 or 4), else kSuccess.
ExitStatus listMagFiles(const std::vector<std::string>& names, bool json,
                        const cli::BatchSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace veldrin
