/*
 * Turns an aspect text into a pixel shape: the text is cut at its first colon, each half is read
 * as a number, and a fault in either half ends in one Failure that quotes the whole text.
 */
#include "cli/aspect.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cli/names.h"
#include "core/messages.h"

namespace veldrin::cli {
namespace {

std::optional<std::uint32_t> side(std::string_view digits) {
  std::uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [at, error] = std::from_chars(digits.data(), end, value);
  // from_chars takes no sign or leading blank and stops at the first character that is no digit,
  // so at != end refuses "5x", and also the "6:7" that remains of "5:6:7".
  if (digits.empty() || error != std::errc() || at != end || value < 1 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

PixelAspect parseAspect(const std::string& value) {
  const std::size_t colon = value.find(':');
  const std::string_view text(value);
  const auto width = colon == std::string::npos ? std::nullopt : side(text.substr(0, colon));
  const auto height = colon == std::string::npos ? std::nullopt : side(text.substr(colon + 1));
  if (!width || !height) {
    throw Failure(ExitStatus::kParameter,
                  "--aspect takes WIDTH:HEIGHT, the shape of a pixel on the screen, such as "
                  "5:6, not " +
                      quote(value));
  }
  return {*width, *height};
}

}  // namespace veldrin::cli
