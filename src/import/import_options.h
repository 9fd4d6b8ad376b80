#pragma once
// The command line of veldrin-import, as the picture tools people use read theirs:
// "veldrin-import [options] INPUT [OUTPUT]" and "veldrin-import [options] -d DIR INPUT...".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/target_screen.h"

namespace veldrin::import {

/// Everything the command line asks for, before the texts are converted for the file.
struct ImportOptions {
  bool help = false;
  bool version = false;
  bool quiet = false;                               ///< -q: no "wrote" lines, no notes
  bool force = false;                               ///< -f: replace any regular file
  int colours = 256;                                ///< --colours: 256 or 16
  std::optional<std::array<std::uint32_t, 2>> fit;  ///< --fit WxH
  PixelAspect aspect;                               ///< --aspect W:H, of the 400-line screen
  std::optional<int> screenLines;                   ///< --screen: 400 or 200
  float dither = 1.0f;                              ///< --dither: 0 to 1
  std::array<std::uint8_t, 3> background{};         ///< --background
  std::optional<std::string> user;                  ///< --user, as given
  std::string comment;                              ///< --comment, as given
  int originX = 0;                                  ///< --origin X,Y, as given
  int originY = 0;
  std::uint64_t maxPixels = 0;        ///< --max-pixels; 0: the loader's default
  int page = 0;                       ///< --page: the frame or page, 0 the first
  bool acceptDamaged = false;         ///< --accept-damaged
  bool tiff = false;                  ///< --tiff
  std::optional<std::string> outDir;  ///< -d DIR: every name is an INPUT
  /// INPUT [OUTPUT], or with -d the INPUTs; "-" is standard input or output.
  std::vector<std::string> names;
};

/// Reads the arguments (without the program name). Each option takes its value as the next
/// argument or after '=' (--colours 16, --colours=16, -d out, -dout); a later option wins
/// over an earlier one; "--" ends the options. -h and --version win over everything else.
/// --machine sets the colours, the box and the pixel aspect, each unless given itself.
/// Throws Failure(ExitStatus::kParameter) with the English line for an unknown option, a
/// missing or bad value, an option that does not go with --tiff, no INPUT, or more than two
/// names without -d.
ImportOptions parseImportOptions(const std::vector<std::string>& arguments);

/// A colour for --background: RRGGBB, #RRGGBB or #RGB in hexadecimal, or one of the 16
/// basic colour names of CSS in any case ("white", "Navy"); nothing for any other text.
std::optional<std::array<std::uint8_t, 3>> parseColour(const std::string& text);

}  // namespace veldrin::import
