#pragma once
// The command line of veldrin-preview: "veldrin-preview [options] FILE.mag [OUT.png]" and
// "veldrin-preview [options] -d DIR FILE.mag...".

#include <optional>
#include <string>
#include <vector>

#include "preview/mag_picture.h"

namespace veldrin {

/// Everything the command line asks for. A new mode or option adds its field here and its
/// line to parsePreviewOptions and the usage text.
struct PreviewOptions {
  bool help = false;
  bool version = false;
  bool quiet = false;  ///< -q: no "wrote" lines
  bool force = false;  ///< -f: replace any regular file but the MAG file
  bool rgb = false;    ///< --rgb: an 8-bit RGB PNG, not the palette PNG
  bool tiff = false;   ///< --tiff: the palette TIFF that veldrin converts back
  bool info = false;   ///< --info: what each MAG file says about itself, as text
  bool json = false;   ///< --json: the same as one JSON object a file (--info implied)
  /// --sheet OUT.png: one contact sheet of all the MAG files.
  std::optional<std::string> sheet;
  /// --aspect W:H: each pixel drawn at the shape of a pixel of the 400-line screen.
  std::optional<PixelAspect> aspect;
  std::optional<std::string> outDir;  ///< -d DIR: every name is a MAG file
  /// FILE.mag [OUT.png], or with -d, --info, --json or --sheet the MAG files; "-" is
  /// standard input or output.
  std::vector<std::string> names;

  /// --info or --json: nothing is written but the listing on standard output.
  bool listing() const { return info || json; }
};

/// Reads the arguments (without the program name), as veldrin-import reads its own: each
/// option's value as the next argument or after '='; "--" ends the options; -h and
/// --version win over everything else. Throws Failure(ExitStatus::kParameter) with the
/// English line for an unknown option, a missing value, no MAG file, more than two names
/// without -d, --info or --sheet, an --aspect that is not W:H with a ratio from 1:4 to 4:1,
/// options that do not go together (--tiff with --rgb or --aspect; --info with -d, --tiff,
/// --rgb or --aspect; --sheet with -d, --tiff, --info or --rgb), or standard input named
/// twice.
PreviewOptions parsePreviewOptions(const std::vector<std::string>& arguments);

}  // namespace veldrin
