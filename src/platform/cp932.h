#pragma once
// Texts a user gives (a user name, a comment) in code page 932, the Shift_JIS of the
// machines that read MAG files, such texts read back from a file, and cutting them to a
// field without splitting a double-byte character.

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

/// The UTF-8 of code page 932 bytes, by the same table as utf8ToCp932: ASCII byte for byte,
/// 0xA1-0xDF as the half-width katakana, each double-byte code as its character (a code
/// that several characters share as the largest of them, U+FF5E for 0x8160; the
/// user-defined codes 0xF040-0xF9FC are the table's private-use U+E000-U+E757). Every byte that
/// does not decode (0x80, 0xA0, 0xFD-0xFF, a lead byte without its trail byte) becomes
/// U+FFFD; an ASCII byte after a lead byte that makes no character with it stays itself.
/// Always valid UTF-8.
std::string cp932ToUtf8(std::string_view bytes);

/// The largest n <= limit such that the first n bytes hold only whole characters, reading
/// the bytes as Shift_JIS from the start: a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte
/// after it are one character, any other byte is one. A text no longer than the limit is
/// kept whole (its size), even when it ends in a lone lead byte.
std::size_t shiftJisCut(std::string_view bytes, std::size_t limit);

}  // namespace veldrin
