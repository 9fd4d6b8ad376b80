#pragma once
// How veldrin-import and veldrin-preview name files: in their messages, and when they
// choose an output's name themselves.

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrin::cli {

/// The name that stands for standard input as INPUT and for standard output as OUTPUT.
inline constexpr std::string_view kStandardStream = "-";

/// A file name as every message shows it: between single quotes ('holiday.png').
std::string quote(std::string_view name);
/// An input as messages show it: quoted, or "standard input" for "-".
std::string inputName(std::string_view name);
/// An output as messages show it: quoted, or "standard output" for "-".
std::string outputName(std::string_view name);

/// The output for an input when none is named: the input with its extension replaced by
/// `extension` (".mag", ".tif", ".png"), or with it appended when there is none; "-" (standard
/// input) gives "-" (standard output). Only '/' separates folders; a leading dot of the last
/// part is no extension.
std::string defaultOutputName(std::string_view input, std::string_view extension);

/// The output of `input` in `folder` (-d): the input's last part, its extension replaced.
std::string outputInFolder(std::string_view folder, std::string_view input,
                           std::string_view extension);

/// A count with its noun, singular for one: "1 pixel", "37 pixels".
std::string counted(std::uint64_t count, std::string_view noun);

}  // namespace veldrin::cli
