#pragma once

namespace veldrin {

/// How a run ends, as the exit status of the process.
enum class ExitStatus : int {
  kSuccess = 0,        ///< complete run, both files closed without error
  kUsageOrData = 1,    ///< usage text shown, image data ended early, or a MAG write failed
  kParameter = 2,      ///< parameter error or no file name
  kOpen = 3,           ///< a file could not be opened or created
  kRefused = 4,        ///< TIFF file refused or unreadable, or memory short
  kCloseFailed = 255,  ///< complete run, but closing a file failed
};

}  // namespace veldrin
