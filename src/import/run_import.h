#pragma once
// veldrin-import: any picture libvips reads to a MAG file of 256 or 16 colours (or to the
// TIFF file veldrin accepts), one picture or a folder's worth in one run. Its messages are
// in English, on standard error, each line after the program's name.

#include <ostream>
#include <string>
#include <vector>

#include "core/exit_status.h"
#include "platform/environment.h"

namespace veldrin::import {

/// Runs the program on the arguments (without the program name) and returns its exit
/// status, from the one table of the three programs. Texts for the MAG file are taken from
/// the environment's locale as veldrin's console does (UTF-8 turned into Shift_JIS). Writes
/// the "wrote" lines on `out` (on `err` when the output is standard output) and every
/// complaint and note on `err`. libvips must have been started (startPictureLoading).
/// Never throws.
ExitStatus runImport(const std::vector<std::string>& arguments, const Environment& environment,
                     std::ostream& out, std::ostream& err);

}  // namespace veldrin::import
