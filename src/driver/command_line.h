#pragma once
// The command line: options into ConversionSettings, file names, and the names of the two
// files built from them.

#include <string>
#include <vector>

#include "driver/conversion_settings.h"

namespace veldrin {

/// What the command line asks for.
struct CommandLine {
  bool usage = false;              ///< no arguments, or the option '?'
  std::vector<std::string> names;  ///< the file names, at most two
};

/// Scans the arguments (without the program name) from left to right into `settings`.
/// Throws Failure(kParameterError) naming the offending argument; stops at '?' (usage).
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             ConversionSettings& settings);

/// The TIFF and MAG names of a run.
struct FileNames {
  std::string tiff;
  std::string mag;
};

/// The position of a name's extension dot, or 0 when it has none: the last '.' after the
/// last folder separator ('\\' or '/'), where a dot at position 0 never counts.
std::size_t extensionDot(const std::string& name);

/// Builds the two file names from one or two names as typed.
FileNames buildFileNames(const std::vector<std::string>& names);

/// True when a second name as typed means a folder whatever exists: it ends in '/'.
bool endsLikeAFolder(const std::string& name);

/// The MAG name inside `folder` for the TIFF file `tiff`: its last part with ".mag" for
/// its extension ("pics/pic.tif" in "out" gives "out/pic.mag").
std::string magNameInFolder(const std::string& folder, const std::string& tiff);

}  // namespace veldrin
