#pragma once

namespace veldrin {

/// How a run ends, as the exit status of the process: one table for the three programs.
enum class ExitStatus : int {
  kSuccess = 0,        ///< done (and the help or version text of veldrin-import, veldrin-preview)
  kWriteFailed = 1,    ///< writing the output failed; in veldrin also its usage text and image
                       ///< data that end early
  kParameter = 2,      ///< wrong arguments, or no file name
  kOpen = 3,           ///< a file cannot be opened or created, or the output name is refused
  kRefused = 4,        ///< the input is not a picture the program reads, is damaged or too
                       ///< large, or memory is short
  kCloseFailed = 255,  ///< veldrin: complete run, but closing a file failed
};

}  // namespace veldrin
