#pragma once
// veldrin-import: any picture libvips reads to a MAG file of 256 or 16 colours (or to the
// TIFF file veldrin accepts). Its messages are in English, on standard error.

#include <ostream>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace veldrin::import {

/// How a run ends, as the exit status of the process.
enum class ImportStatus : int {
  kSuccess = 0,      ///< the output is complete (or the help or version text was asked for)
  kUsage = 1,        ///< wrong arguments: what is wrong, on standard error
  kCannotRead = 2,   ///< INPUT cannot be opened or holds no picture that can be read
  kCannotWrite = 4,  ///< the output is not written (OUTPUT naming INPUT included)
};

/// Runs the program on the arguments (without the program name). Texts for the MAG file
/// are taken from the environment's locale as veldrin's console does (UTF-8 turned into
/// Shift_JIS). Writes one line naming the output on `out` and every complaint and note on
/// `err`. libvips must have been started (startPictureLoading). Never throws.
ImportStatus runImport(const std::vector<std::string>& arguments, const Environment& environment,
                       std::ostream& out, std::ostream& err);

}  // namespace veldrin::import
