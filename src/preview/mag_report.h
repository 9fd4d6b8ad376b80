#pragma once
// What a MAG file says about itself, as veldrin-preview prints it: a block of text for a
// person, or one JSON object per line for catalogue scripts.

#include <string>
#include <string_view>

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

/// The options of veldrin that write a MAG file's read origin, user name and comment again
/// from its TIFF file ("-o8,5 -uALICE -cSunset"), or the texts that cannot be given so.
struct VeldrinOptions {
  /// -o with the origin as veldrin reads it (a header value above 32767 as that minus
  /// 65536), -u with the user name (blank fill left out), -c with the comment when there is
  /// one; each text in UTF-8, which veldrin turns back into the same Shift_JIS bytes in a
  /// UTF-8 locale, and quoted for a POSIX shell where it needs it. Empty when `refused` is
  /// not.
  std::string options;
  /// "user name", "comment" or "user name and comment": a text that no option of veldrin
  /// gives back (a blank or a control character in it, which veldrin's options end at or
  /// refuse, or bytes whose UTF-8 does not convert back to them).
  std::string refused;
};

/// The options of veldrin for a MAG file's user name field as stored, comment and header.
VeldrinOptions veldrinOptionsOf(std::string_view userNameField, std::string_view comment,
                                const MagHeader& header);

/// The same fields as one JSON object on one line, ending with a newline. A field that
/// could not be read is left out; "damage" is null for a whole file. Bytes of the file name
/// that are not UTF-8 become U+FFFD.
std::string infoJson(const std::string& fileName, const MagInfo& info);

}  // namespace veldrin
