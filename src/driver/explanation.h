#pragma once
// The English line that tells a user at a terminal what a failure means and what to do,
// beside the program's own message.

#include <string>

#include "core/messages.h"
#include "driver/command_line.h"

namespace veldrin {

/// What the explanation of a failure may name.
struct FailureContext {
  const FileNames* files = nullptr;  ///< the two names, once they are built
  int systemError = 0;               ///< errno of a failed open, create or write; 0: none
};

/// The line for a failure, without the program's name in front and without a line end: the
/// file it concerns, what was found and the way out, as in
/// "photo.tif: compression 8 (Deflate) is not supported; make an uncompressed copy with
/// `veldrin-import --tiff photo.tif` or convert it directly with `veldrin-import photo.tif`".
/// The meaning, the file and the way out come from the failure's row of the message table
/// unless the place that met it gave a reason or a way out of its own.
std::string explainFailure(const Failure& failure, const FailureContext& context);

/// The name the terminal's hint gives the copy veldrin-import makes of a TIFF file:
/// "photo.tif" gives "photo-8bit.tif", beside it.
std::string copyName(const std::string& tiff);

/// A name as one word of a shell command line: as it is when that is safe, else quoted.
std::string shellWord(const std::string& name);

}  // namespace veldrin
