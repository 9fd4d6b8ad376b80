/*
 * Builds the bytes expected on a redirected console: text is converted to Shift_JIS first, then
 * each line feed gets its carriage return.
 */
#include "support/console_bytes.h"

#include "platform/console.h"

namespace veldrin::test {

std::string consoleBytes(std::string_view utf8) { return withCrLf(toShiftJis(utf8)); }

std::string withCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Earlier bytes are not looked at, so "\r\n" would become "\r\r\n".
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Picks the shortest form by range: U+5C71 takes three bytes, E5 B1 B1.
std::string utf8Of(std::uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace veldrin::test
