#include "support/console_bytes.h"

#include "platform/console.h"

namespace veldrin::test {

std::string consoleBytes(std::string_view utf8) { return withCrLf(toShiftJis(utf8)); }

std::string withCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace veldrin::test
