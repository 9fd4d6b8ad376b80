#pragma once
// veldrin-preview: shows what a MAG file holds by writing it as a PNG file, for machines that
// have no MAG viewer; one file or a folder's worth in one run. Its messages are in English,
// on standard error, each line after the program's name.

#include <ostream>
#include <string>
#include <vector>

#include "core/exit_status.h"

namespace veldrin {

/// Runs the preview on the arguments (without the program name) and returns its exit
/// status, from the one table of the three programs. Writes the PNG files, the "wrote"
/// lines on `out` (on `err` when the PNG goes to standard output) and every complaint on
/// `err`. Never throws.
ExitStatus runPreview(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err);

}  // namespace veldrin
