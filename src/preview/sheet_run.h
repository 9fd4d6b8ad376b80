#pragma once
// veldrin-preview --sheet OUT.png FILE.mag...: one contact sheet of many MAG files, a file
// of its own under the same output rules as every preview.

#include <ostream>

#include "core/exit_status.h"
#include "preview/preview_options.h"

namespace veldrin {

/// Draws the sheet of `options.names` into `*options.sheet` ("-": standard output): refuses
/// first an output that is one of the MAG files, a folder, or an existing file that is not
/// a preview (unless `options.force`); then writes the sheet whole or not at all. Prints the
/// failure of each file that could not be drawn (its cell is marked) on `err`, the "wrote"
/// line on `out` (on `err` for standard output; none with -q), and with any failure the
/// line "N of M pictures failed". Returns the status of the first failed file, else
/// kSuccess; throws Failure for a refused or failed output.
ExitStatus writeSheet(const PreviewOptions& options, std::ostream& out, std::ostream& err);

}  // namespace veldrin
