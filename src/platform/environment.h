#pragma once
// The process environment as a list of "NAME=value" entries, and the two small readers of
// text the command line needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrin {

/// A copy of the environment entries, each "NAME=value".
using Environment = std::vector<std::string>;

/// The environment of this process.
Environment processEnvironment();

/// The value of the first entry whose bytes before its first '=' are exactly `name`, byte
/// for byte and case for case ("USER" and "USER " are two names); nothing when none is.
std::optional<std::string_view> lookupEnvironment(const Environment& environment,
                                                  std::string_view name);

/// True when the locale's character set, from the first of LC_ALL, LC_CTYPE and LANG that
/// is set and not empty, is UTF-8.
bool localeIsUtf8(const Environment& environment);

/// The first white-space-delimited word of a text (blank, tab, LF, VT, FF, CR are white
/// space; bytes 0x80..0xFF never are); nothing when the text holds no word.
std::optional<std::string_view> readWord(std::string_view text);

/// A decimal integer read like scanf's %d: leading white space, an optional sign, digits up
/// to the first non-digit. `digits` is false when no digit was found. Values beyond the
/// 64-bit range saturate, so callers can range-check them.
struct DecimalRead {
  bool digits = false;
  std::int64_t value = 0;
};
DecimalRead readDecimal(std::string_view text);

}  // namespace veldrin
