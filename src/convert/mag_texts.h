#pragma once
// The rules veldrin and veldrin-import share for what a MAG file carries besides the
// picture: where the user name comes from, how it fits its field, and where a line may
// start on the screen. Each program prints its own words about them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/picture.h"
#include "mag/mag_writer.h"
#include "platform/environment.h"

namespace veldrin {

/// The user name the environment gives when the command line gives none: the first word of
/// USER, else of "USER " (with the blank; empty when the entry holds no word); nothing when
/// neither entry exists, and the default name is then used.
std::optional<std::string> userNameFromEnvironment(const Environment& environment);

/// The user name when none is given anywhere, as the Shift_JIS bytes of ">謎<".
const std::string& defaultUserName();

/// A user name fitted to the 18-byte field.
struct FittedUserName {
  UserNameField field{};  ///< the bytes kept, filled with blanks
  std::size_t kept = 0;   ///< bytes of the name in the field: never half a double-byte character
};

/// The name's first kUserNameFieldSize bytes, or one less where the last would split a
/// double-byte Shift_JIS character.
FittedUserName fitUserName(std::string_view name);

/// Pixels a line's start moves by on the screen: a whole flag byte, 4 pixels at 256 colours
/// and 8 at 16.
int originStep(ColourDepth depth);

/// The x origin moved toward zero to a multiple of originStep(depth).
int settledOriginX(int x, ColourDepth depth);

}  // namespace veldrin
