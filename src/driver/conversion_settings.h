#pragma once

#include <string>

namespace veldrin {

/// The options of one run, filled by the driver from the command line and the environment.
struct ConversionSettings {
  int readOriginX = 0;         ///< x of the image's left edge; a multiple of 4 once corrected
  int readOriginY = 0;         ///< y of the image's top line
  bool detailListing = false;  ///< -i: list the directory and the palette
  /// Before the user name is settled: nonzero once a -u option was seen. Afterwards: the
  /// number of name bytes in the 18-byte user name field, 0 to 18.
  std::size_t userNameLength = 0;
  std::size_t commentLength = 0;  ///< bytes of `comment`; 0 means no comment
  std::string comment;
  /// The user name; once settled, exactly the 18 bytes of the MAG user name field (the
  /// first bytes of the name followed by blanks).
  std::string userName;
};

/// Bytes in the MAG file's user name field.
inline constexpr std::size_t kUserNameFieldSize = 18;

}  // namespace veldrin
