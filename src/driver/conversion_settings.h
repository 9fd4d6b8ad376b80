#pragma once

#include <optional>
#include <string>

namespace veldrin {

/// The options of one run, filled by the driver from the command line and the environment.
struct ConversionSettings {
  int readOriginX = 0;         ///< x of the image's left edge; a multiple of 4 once corrected
  int readOriginY = 0;         ///< y of the image's top line
  bool detailListing = false;  ///< -i: list the directory and the palette
  /// The user name: the word of a -u option (empty for a -u without one), else settled from
  /// the environment; nothing before that.
  std::optional<std::string> userName;
  /// The word of a -c option; nothing: no comment.
  std::optional<std::string> comment;
};

}  // namespace veldrin
