/*
 * Copies the process environment into a list of strings and answers lookups on that list, while
 * two independent readers take a word or a number from the start of a text. The string views
 * handed back point into the caller's list or text, which must outlive them.
 */
#include "platform/environment.h"

#include <cctype>
#include <limits>

extern char** environ;

namespace veldrin {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

Environment processEnvironment() {
  Environment entries;
  // The array ends with a null pointer, and environ itself may be null when the environment was
  // cleared.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::optional<std::string_view> lookupEnvironment(const Environment& environment,
                                                  std::string_view name) {
  for (const std::string& entry : environment) {
    const std::size_t equals = entry.find('=');
    // Only the first '=' splits, so "A=b=c" gives A the value "b=c"; an entry without one is
    // skipped.
    if (equals != std::string::npos && std::string_view(entry).substr(0, equals) == name) {
      return std::string_view(entry).substr(equals + 1);
    }
  }
  return std::nullopt;
}

bool localeIsUtf8(const Environment& environment) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const auto value = lookupEnvironment(environment, name);
    if (!value || value->empty()) continue;
    std::string lower(*value);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The first non-empty variable decides alone: LC_ALL=C gives false even when LANG names UTF-8.
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

std::optional<std::string_view> readWord(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isWhiteSpace(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !isWhiteSpace(text[end])) ++end;
  if (end == start) return std::nullopt;
  return text.substr(start, end - start);
}

DecimalRead readDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isWhiteSpace(text[i])) ++i;
  bool negative = false;
  // The increment steps past either sign, while the comparison remembers only a minus.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  DecimalRead result;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Stays between 0 and kMax, so negating it cannot overflow; the lowest result is -kMax.
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    result.digits = true;
    const int digit = text[i] - '0';
    // Saturate rather than overflow: every value beyond the range reads as the largest one.
    magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
  }
  result.value = negative ? -magnitude : magnitude;
  return result;
}

}  // namespace veldrin
