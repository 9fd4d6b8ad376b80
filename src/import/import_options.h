#pragma once
// The command line of veldrin-import, GNU style: "veldrin-import [options] INPUT [OUTPUT]".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veldrin::import {

/// Everything the command line asks for, before the texts are converted for the file.
struct ImportOptions {
  bool help = false;
  bool version = false;
  int colours = 256;                                ///< --colours: 256 or 16
  std::optional<std::array<std::uint32_t, 2>> fit;  ///< --fit WxH
  float dither = 1.0f;                              ///< --dither: 0 to 1
  std::array<std::uint8_t, 3> background{};         ///< --background RRGGBB
  std::optional<std::string> user;                  ///< --user, as given
  std::string comment;                              ///< --comment, as given
  int originX = 0;                                  ///< --origin X,Y, as given
  int originY = 0;
  bool tiff = false;                      ///< --tiff
  std::uint64_t maxPixels = 100'000'000;  ///< --max-pixels N
  int page = 0;                           ///< --page N, from 0
  bool acceptDamaged = false;             ///< --accept-damaged
  std::string input;
  std::string output;  ///< empty: INPUT with its extension replaced
};

/// A command line that cannot be run: the text says what is wrong.
struct OptionsFailure {
  std::string text;
};

/// Reads the arguments (without the program name). Each option takes its value as the next
/// argument or after '=' (--colours 16, --colours=16); "--" ends the options. Throws
/// OptionsFailure for an unknown option, a missing or bad value, no INPUT or a third name.
ImportOptions parseImportOptions(const std::vector<std::string>& arguments);

/// OUTPUT for an INPUT: its extension replaced by `extension` (".mag" or ".tif"), or the
/// extension added when it has none. Only '/' separates folders; a leading dot of the last
/// part is no extension.
std::string defaultOutputName(const std::string& input, const std::string& extension);

}  // namespace veldrin::import
