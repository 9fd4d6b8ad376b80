#pragma once
// veldrin-preview: shows what a MAG file holds by writing it as a PNG file, for machines that
// have no MAG viewer. Its complaints are in English, on standard error.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace veldrin {

/// How a preview run ends, as the exit status of the process.
enum class PreviewStatus : int {
  kSuccess = 0,      ///< the PNG file is complete (or the help text was asked for)
  kUsage = 1,        ///< wrong arguments: the usage text on standard error
  kCannotRead = 2,   ///< the MAG file cannot be opened or read, or is far too large
  kDamaged = 3,      ///< the MAG file is damaged or is no MAG file
  kCannotWrite = 4,  ///< the PNG file cannot be created or written; no partial file is left
};

/// Largest MAG file read. The largest picture the converter makes (2048 x 65535) gives a
/// file of well under 200 MiB, so anything larger is no MAG file of it; the limit keeps a
/// device or a huge file from filling the memory.
inline constexpr std::uint64_t kMaxMagFileSize = std::uint64_t{1} << 30;

/// The PNG name for a MAG name: its extension replaced by ".png", or ".png" appended when it
/// has none. Only '/' separates folders; a leading dot of the last part is no extension.
std::string defaultPngName(const std::string& magName);

/// Runs the preview on the arguments (without the program name): "FILE.mag [OUT.png]", or
/// "-h" / "--help". Writes the PNG file, one line naming it on `out`, and every complaint on
/// `err`. Never throws.
PreviewStatus runPreview(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err);

}  // namespace veldrin
