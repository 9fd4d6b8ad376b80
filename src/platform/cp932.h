#pragma once
// Texts a user gives (a user name, a comment) in code page 932, the Shift_JIS of the
// machines that read MAG files, and cutting such texts to a field without splitting a
// double-byte character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veldrin {

/// The code page 932 bytes of a UTF-8 text: ASCII byte for byte (0x5C and 0x7E too), the
/// half-width katakana U+FF61-U+FF9F as 0xA1-0xDF, every other character as its double-byte
/// code, NEC and IBM extensions included. Nothing when the text is not valid UTF-8
/// (overlong forms, surrogates, code points beyond U+10FFFF, stray or missing continuation
/// bytes) or holds a character that code page 932 lacks; the caller then keeps its bytes.
std::optional<std::string> utf8ToCp932(std::string_view utf8);

/// The largest n <= limit such that the first n bytes hold only whole characters, reading
/// the bytes as Shift_JIS from the start: a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte
/// after it are one character, any other byte is one. A text no longer than the limit is
/// kept whole (its size), even when it ends in a lone lead byte.
std::size_t shiftJisCut(std::string_view bytes, std::size_t limit);

}  // namespace veldrin
