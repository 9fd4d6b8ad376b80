#include "import/import_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace veldrin::import {
namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A whole decimal number in [low, high], or nothing.
std::optional<long> wholeNumber(const std::string& text, long low, long high) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

int parseColours(const std::string& value) {
  if (value == "256") return 256;
  if (value == "16") return 16;
  throw OptionsFailure{"--colours takes 256 or 16, not " + quoted(value)};
}

std::array<std::uint32_t, 2> parseFit(const std::string& value) {
  const std::size_t x = value.find_first_of("xX");
  const auto width =
      x == std::string::npos ? std::nullopt : wholeNumber(value.substr(0, x), 1, 1 << 30);
  const auto height =
      x == std::string::npos ? std::nullopt : wholeNumber(value.substr(x + 1), 1, 1 << 30);
  if (!width || !height) {
    throw OptionsFailure{"--fit takes WIDTHxHEIGHT in pixels, such as 640x400, not " +
                         quoted(value)};
  }
  return {static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

float parseDither(const std::string& value) {
  char* end = nullptr;
  const float level = std::strtof(value.c_str(), &end);
  if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(level) ||
      level < 0.0f || level > 1.0f) {
    throw OptionsFailure{"--dither takes a level from 0 to 1, not " + quoted(value)};
  }
  return level;
}

std::array<std::uint8_t, 3> parseBackground(const std::string& value) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<std::uint8_t, 3> colour{};
  bool good = value.size() == 6;
  for (std::size_t i = 0; good && i < 3; ++i) {
    const int high = hex(value[2 * i]);
    const int low = hex(value[2 * i + 1]);
    good = high >= 0 && low >= 0;
    colour[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (!good) {
    throw OptionsFailure{"--background takes a colour RRGGBB in hexadecimal, such as ffffff, not " +
                         quoted(value)};
  }
  return colour;
}

void parseOrigin(const std::string& value, ImportOptions& options) {
  const std::size_t comma = value.find(',');
  const auto x = comma == std::string::npos ? std::nullopt
                                            : wholeNumber(value.substr(0, comma), -32768, 32767);
  const auto y = comma == std::string::npos ? std::nullopt
                                            : wholeNumber(value.substr(comma + 1), -32768, 32767);
  if (!x || !y) {
    throw OptionsFailure{"--origin takes X,Y, two whole numbers from -32768 to 32767, not " +
                         quoted(value)};
  }
  options.originX = static_cast<int>(*x);
  options.originY = static_cast<int>(*y);
}

}  // namespace

ImportOptions parseImportOptions(const std::vector<std::string>& arguments) {
  ImportOptions options;
  std::vector<std::string> names;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
      names.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      options.help = true;
      return options;
    }
    if (argument == "--version") {
      options.version = true;
      return options;
    }
    if (argument == "--tiff") {
      options.tiff = true;
      continue;
    }
    if (argument == "--accept-damaged") {
      options.acceptDamaged = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto value = [&]() -> std::string {
      if (equals != std::string::npos) return argument.substr(equals + 1);
      if (i + 1 == arguments.size()) throw OptionsFailure{name + " needs a value"};
      return arguments[++i];
    };
    if (name == "--colours" || name == "--colors") {
      options.colours = parseColours(value());
    } else if (name == "--fit") {
      options.fit = parseFit(value());
    } else if (name == "--dither") {
      options.dither = parseDither(value());
    } else if (name == "--background") {
      options.background = parseBackground(value());
    } else if (name == "--user") {
      options.user = value();
    } else if (name == "--comment") {
      options.comment = value();
    } else if (name == "--origin") {
      parseOrigin(value(), options);
    } else if (name == "--max-pixels") {
      const std::string text = value();
      const auto pixels = wholeNumber(text, 1, std::numeric_limits<long>::max());
      if (!pixels)
        throw OptionsFailure{"--max-pixels takes a number of pixels, not " + quoted(text)};
      options.maxPixels = static_cast<std::uint64_t>(*pixels);
    } else if (name == "--page") {
      const std::string text = value();
      const auto page = wholeNumber(text, 0, 1 << 30);
      if (!page) throw OptionsFailure{"--page takes a number from 0, not " + quoted(text)};
      options.page = static_cast<int>(*page);
    } else {
      throw OptionsFailure{"unknown option " + quoted(argument)};
    }
  }
  if (names.empty()) throw OptionsFailure{"no INPUT picture given"};
  if (names.size() > 2) throw OptionsFailure{"too many file names: " + quoted(names[2])};
  options.input = names[0];
  options.output = names.size() == 2 ? names[1] : std::string();
  return options;
}

std::string defaultOutputName(const std::string& input, const std::string& extension) {
  const std::size_t slash = input.rfind('/');
  const std::size_t lastPart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = input.rfind('.');
  if (dot != std::string::npos && dot > lastPart) return input.substr(0, dot) + extension;
  return input + extension;
}

}  // namespace veldrin::import
