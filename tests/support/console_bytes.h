#pragma once
// The bytes the converter's console writes for a text, for comparing whole outputs.

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrin::test {

/// A fixed UTF-8 text as a redirected console shows it: the program's own Shift_JIS bytes,
/// every line feed preceded by a carriage return.
std::string consoleBytes(std::string_view utf8);

/// The UTF-8 bytes of one code point (which must be one: at most U+10FFFF).
std::string utf8Of(std::uint32_t codePoint);

/// A text already in its final encoding as a redirected console shows it: every line feed
/// preceded by a carriage return.
std::string withCrLf(std::string_view text);

}  // namespace veldrin::test
