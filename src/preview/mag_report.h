#pragma once
// What a MAG file says about itself, as veldrin-preview prints it: a block of text for a
// person, or one JSON object per line for catalogue scripts.

#include <string>

#include "mag/mag_info.h"

namespace veldrin {

/// The text block of one file: its name on the first line, then one indented line per
/// field that could be read (picture, its stored lines where they hold more columns,
/// screen mode, machine, origin, user name, comment, sections, bytes past the last
/// section), and the damage last when there is one. Texts of
/// the file are converted from Shift_JIS; control characters show as their pictures
/// (U+2400-U+2421) so that no byte of a file reaches the terminal as a command. Ends with a
/// newline.
std::string infoText(const std::string& fileName, const MagInfo& info);

/// The same fields as one JSON object on one line, ending with a newline. A field that
/// could not be read is left out; "damage" is null for a whole file. Bytes of the file name
/// that are not UTF-8 become U+FFFD.
std::string infoJson(const std::string& fileName, const MagInfo& info);

}  // namespace veldrin
