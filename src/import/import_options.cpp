/*
 * Turns the argument strings into one ImportOptions, or throws Failure(kParameter) at the first
 * thing wrong. CLI11 only sorts the arguments into flags, texts and names; the small parse
 * functions then check and convert the texts that need it, so their refusals come in the program's
 * own words. The order matters: help and version return before any value is converted, a machine's
 * settings go in before the single options that may replace them, and the conflicts with --tiff
 * and the names are checked last, on the finished options.
 */
#include "import/import_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cli/aspect.h"
#include "cli/jobs.h"
#include "cli/names.h"
#include "core/messages.h"

namespace veldrin::import {
namespace {

using cli::quote;

// Being [[noreturn]], it lets the parse functions that return a value end in a refusal without a
// return after it.
[[noreturn]] void wrong(const std::string& text) { throw Failure(ExitStatus::kParameter, text); }

// A whole decimal number in [low, high], or nothing.
template <class Number>
std::optional<Number> wholeNumber(const std::string& text, Number low, Number high) {
  Number value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars skips no spaces and takes no plus sign, and an unsigned Number takes no minus
  // either. It stops at the first character that is no digit, so "16x" is refused by `at != end`,
  // while a number too large for the type is refused by `error`.
  if (text.empty() || error != std::errc() || at != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

int parseColours(const std::string& value) {
  if (value == "256") return 256;
  if (value == "16") return 16;
  wrong("--colours takes 256 or 16, not " + quote(value));
}

std::array<std::uint32_t, 2> parseFit(const std::string& value) {
  // Only the first x divides the text: "640x400x2" leaves "400x2" for the height, which
  // wholeNumber refuses. Without an x the height must not be read at all, as npos + 1 wraps to 0
  // and would take the whole text.
  const std::size_t x = value.find_first_of("xX");
  const auto width = x == std::string::npos
                         ? std::nullopt
                         : wholeNumber<std::uint32_t>(value.substr(0, x), 1, 1u << 30);
  const auto height = x == std::string::npos
                          ? std::nullopt
                          : wholeNumber<std::uint32_t>(value.substr(x + 1), 1, 1u << 30);
  if (!width || !height) {
    wrong("--fit takes WIDTHxHEIGHT in pixels, such as 640x400, not " + quote(value));
  }
  return {*width, *height};
}

int parseScreen(const std::string& value) {
  if (value == "400") return kFullScreenLines;
  if (value == "200") return kHalfScreenLines;
  wrong("--screen takes 400 or 200 lines, not " + quote(value));
}

const Machine& parseMachine(const std::string& value) {
  if (const Machine* machine = findMachine(value)) return *machine;
  std::string names;
  for (const Machine& machine : kMachines) {
    // Nothing goes before the first name, " or " before the last and ", " before the others, as in
    // "A, B or C". The last is known by its address, so the loop has to go by reference.
    names += names.empty() ? "" : (&machine == &kMachines.back() ? " or " : ", ");
    names += machine.name;
  }
  wrong("--machine takes " + names + ", not " + quote(value));
}

float parseDither(const std::string& value) {
  char* end = nullptr;
  const float level = std::strtof(value.c_str(), &end);
  // strtof alone would take "0.5abc" as 0.5, hence the check that it read to the end. isfinite is
  // needed for "nan", which compares false with both bounds and would pass them.
  if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(level) ||
      level < 0.0f || level > 1.0f) {
    wrong("--dither takes a level from 0 to 1, not " + quote(value));
  }
  return level;
}

void parseOrigin(const std::string& value, ImportOptions& options) {
  const std::size_t comma = value.find(',');
  const auto x = comma == std::string::npos
                     ? std::nullopt
                     : wholeNumber<int>(value.substr(0, comma), -32768, 32767);
  const auto y = comma == std::string::npos
                     ? std::nullopt
                     : wholeNumber<int>(value.substr(comma + 1), -32768, 32767);
  // Both numbers are checked before either is stored, so a refused text leaves the options as they
  // were. "10, 20" is refused too, for the space.
  if (!x || !y) {
    wrong("--origin takes X,Y, two whole numbers from -32768 to 32767, not " + quote(value));
  }
  options.originX = *x;
  options.originY = *y;
}

// CLI11 reads "--comment=" as --comment taking the next argument; the user meant an empty
// value, which the separate empty argument gives.
std::vector<std::string> withEmptyValuesApart(const std::vector<std::string>& arguments) {
  std::vector<std::string> apart;
  bool optionsEnd = false;
  for (const std::string& argument : arguments) {
    optionsEnd = optionsEnd || argument == "--";
    // "--comment=" becomes "--comment" and an empty argument, while "--=" stays whole, as it names
    // no option. After "--" everything is passed on untouched, so a file name that ends in '='
    // keeps it.
    if (!optionsEnd && argument.size() > 3 && argument.starts_with("--") &&
        argument.back() == '=') {
      apart.push_back(argument.substr(0, argument.size() - 1));
      apart.emplace_back();
    } else {
      apart.push_back(argument);
    }
  }
  return apart;
}

// A CLI11 refusal in the words of the other messages: its option name comes first.
[[noreturn]] void wrongInCli11(const CLI::ParseError& error) {
  const std::string text = error.what();
  const std::size_t colon = text.find(": ");
  // Relies on the wording of CLI11's message: a text such as "--fit: ... required ..." becomes
  // "--fit needs a value". Any other wording is passed on as it is.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
      text.find("required") != std::string::npos && colon != std::string::npos) {
    wrong(text.substr(0, colon) + " needs a value");
  }
  wrong(text);
}

constexpr const char* kTiffHasNoPlace = " does not go with --tiff: the TIFF file has no place for ";

}  // namespace

std::optional<std::array<std::uint8_t, 3>> parseColour(const std::string& text) {
  struct Named {
    const char* name;
    std::array<std::uint8_t, 3> colour;
  };
  // The names must be in lower case, as the text is lowered before it is compared.
  static constexpr Named kNames[] = {
      {"black", {0, 0, 0}},       {"silver", {192, 192, 192}}, {"gray", {128, 128, 128}},
      {"white", {255, 255, 255}}, {"maroon", {128, 0, 0}},     {"red", {255, 0, 0}},
      {"purple", {128, 0, 128}},  {"fuchsia", {255, 0, 255}},  {"green", {0, 128, 0}},
      {"lime", {0, 255, 0}},      {"olive", {128, 128, 0}},    {"yellow", {255, 255, 0}},
      {"navy", {0, 0, 128}},      {"blue", {0, 0, 255}},       {"teal", {0, 128, 128}},
      {"aqua", {0, 255, 255}},
  };
  std::string lower = text;
  // The character goes through unsigned char because tolower is undefined for negative values,
  // which a byte above 127 may be as a plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Named& named : kNames) {
    if (lower == named.name) return named.colour;
  }
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const std::string digits = lower.starts_with('#') ? lower.substr(1) : lower;
  // #RGB stands for #RRGGBB, each digit twice; a bare RGB would read as a name or a number.
  const bool shortForm = digits.size() == 3 && lower.starts_with('#');
  if (digits.size() != 6 && !shortForm) return std::nullopt;
  std::array<std::uint8_t, 3> colour{};
  for (std::size_t i = 0; i < 3; ++i) {
    // In the short form one digit serves as both high and low: "#f80" gives 15 * 16 + 15 = 255,
    // then 8 * 16 + 8 = 136, then 0.
    const int high = hex(digits[shortForm ? i : 2 * i]);
    const int low = hex(digits[shortForm ? i : 2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    colour[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return colour;
}

ImportOptions parseImportOptions(const std::vector<std::string>& arguments) {
  ImportOptions options;
  // Kept as optional texts, so that an option that was given can be told from one left at its
  // default, and so that they can be applied in a fixed order whatever their order on the command
  // line.
  std::optional<std::string> machine, colours, fit, aspect, screen, dither, background, comment,
      origin, maxPixels, page;
  CLI::App app("veldrin-import");
  // Takes away CLI11's own help flag, which would end the parse by an exception; -h is then an
  // ordinary flag that the caller reads from the options.
  app.set_help_flag();
  app.allow_extras();  // unknown options are told apart below, in the program's words
  const auto last = [](CLI::Option* option) {
    // Without this policy CLI11 refuses an option of one value that is given twice.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  app.add_flag("-h,--help", options.help);
  app.add_flag("--version", options.version);
  app.add_flag("-q,--quiet", options.quiet);
  app.add_flag("-f,--force", options.force);
  app.add_flag("--tiff", options.tiff);
  app.add_flag("--accept-damaged", options.acceptDamaged);
  last(app.add_option("--machine", machine));
  last(app.add_option("--colours,--colors", colours));
  last(app.add_option("--fit", fit));
  last(app.add_option("--aspect", aspect));
  last(app.add_option("--screen", screen));
  last(app.add_option("--dither", dither));
  last(app.add_option("--background", background));
  last(app.add_option("--user", options.user));
  last(app.add_option("--comment", comment));
  last(app.add_option("--origin", origin));
  last(app.add_option("--max-pixels", maxPixels));
  last(app.add_option("--page", page));
  last(app.add_option("-d,--out-dir", options.outDir));
  app.add_option("names", options.names);
  std::vector<std::string> reversed = withEmptyValuesApart(arguments);
  std::reverse(reversed.begin(), reversed.end());  // CLI11 takes them from the back
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    wrongInCli11(error);
  }
  // Returns before unknown options, bad values and missing names are looked at, so "--help
  // --nonsense" still gives help. What CLI11 itself refuses, such as an option without its value,
  // has already thrown.
  if (options.help || options.version) return options;
  for (const std::string& extra : app.remaining()) {
    if (extra != "--") wrong("unknown option " + quote(extra));
  }

  // The machine's settings first, so that each one given as well takes its place.
  if (machine) {
    const Machine& settings = parseMachine(*machine);
    options.colours = settings.colours;
    options.fit = settings.fit;
    options.aspect = settings.aspect;
  }
  // Comes after the machine, so "--colours 16" holds whether it stands before or after --machine.
  if (colours) options.colours = parseColours(*colours);
  if (fit) options.fit = parseFit(*fit);
  if (aspect) options.aspect = cli::parseAspect(*aspect);
  if (screen) options.screenLines = parseScreen(*screen);
  if (dither) options.dither = parseDither(*dither);
  if (background) {
    const auto colour = parseColour(*background);
    if (!colour) {
      wrong("--background takes a colour as RRGGBB, #RRGGBB, #RGB or a name such as white, not " +
            quote(*background));
    }
    options.background = *colour;
  }
  if (comment) options.comment = *comment;
  if (origin) parseOrigin(*origin, options);
  if (maxPixels) {
    // 0 is refused because a maxPixels of 0 stands for the loader's default, which is what leaving
    // the option out gives.
    const auto limit = wholeNumber<std::uint64_t>(*maxPixels, 1, std::uint64_t{1} << 62);
    if (!limit) wrong("--max-pixels takes a number of pixels above 0, not " + quote(*maxPixels));
    options.maxPixels = *limit;
  }
  if (page) {
    const auto number = wholeNumber<int>(*page, 0, 1 << 30);
    if (!number) wrong("--page takes a page number, 0 for the first, not " + quote(*page));
    options.page = *number;
  }
  // These checks ask whether the option was given, not what it holds: "--comment=" and "--origin
  // 0,0" are refused with --tiff although they equal the defaults. For --screen the value counts,
  // and 400 passes.
  if (options.tiff) {
    if (options.user)
      wrong("--user" + std::string(kTiffHasNoPlace) +
            "a user name; veldrin takes it (-uNAME) when it makes the MAG file");
    if (comment)
      wrong("--comment" + std::string(kTiffHasNoPlace) +
            "a comment; veldrin takes it (-cTEXT) when it makes the MAG file");
    if (origin)
      wrong("--origin" + std::string(kTiffHasNoPlace) +
            "a screen position; veldrin takes it (-oX,Y) when it makes the MAG file");
    // Shaping alone would leave a picture of half the lines that veldrin's MAG file shows
    // squashed on the 400-line screen.
    if (options.screenLines == kHalfScreenLines)
      wrong("--screen 200" + std::string(kTiffHasNoPlace) +
            "the 200-line mode; veldrin makes every MAG file for the 400-line screen");
  }
  // Last, so that a bad option is reported before a missing INPUT.
  cli::checkNames(options.names, options.outDir,
                  {"no INPUT picture given", "its output", "convert several pictures"});
  return options;
}

}  // namespace veldrin::import
