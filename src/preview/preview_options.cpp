#include "preview/preview_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "cli/aspect.h"
#include "cli/jobs.h"
#include "cli/names.h"
#include "core/messages.h"

namespace veldrin {
namespace {

[[noreturn]] void wrong(const std::string& text) { throw Failure(ExitStatus::kParameter, text); }

// A pixel of the screens MAG pictures were made for is at most twice as tall as wide or as
// wide as tall; beyond 4 the preview would only multiply its memory.
constexpr std::uint32_t kMostAspect = 4;

PixelAspect readAspect(const std::string& text) {
  const PixelAspect aspect = cli::parseAspect(text);
  if (std::uint64_t{aspect.height} > std::uint64_t{aspect.width} * kMostAspect ||
      std::uint64_t{aspect.width} > std::uint64_t{aspect.height} * kMostAspect) {
    wrong("--aspect " + text + " is out of range: a pixel from 1:4 to 4:1");
  }
  return aspect;
}

}  // namespace

PreviewOptions parsePreviewOptions(const std::vector<std::string>& arguments) {
  PreviewOptions options;
  CLI::App app("veldrin-preview");
  app.set_help_flag();
  app.allow_extras();  // unknown options are told apart below, in the program's words
  app.add_flag("-h,--help", options.help);
  app.add_flag("--version", options.version);
  app.add_flag("-q,--quiet", options.quiet);
  app.add_flag("-f,--force", options.force);
  app.add_flag("--rgb", options.rgb);
  app.add_flag("--tiff", options.tiff);
  app.add_flag("--info", options.info);
  app.add_flag("--json", options.json);
  app.add_option("--sheet", options.sheet)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::optional<std::string> aspect;
  app.add_option("--aspect", aspect)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-d,--out-dir", options.outDir)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("names", options.names);
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // taken from the back
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    const std::string text = error.what();
    const std::size_t colon = text.find(": ");
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        colon != std::string::npos) {
      wrong(text.substr(0, colon) + " needs a value");
    }
    wrong(text);
  }
  if (options.help || options.version) return options;
  for (const std::string& extra : app.remaining()) {
    if (extra != "--") wrong("unknown option " + cli::quote(extra));
  }
  if (aspect) options.aspect = readAspect(*aspect);
  // One kind of output a run; the TIFF file holds the lines as stored, as veldrin reads them.
  const auto apart = [](std::string_view first, std::string_view second) {
    wrong(std::string(first) + " and " + std::string(second) + " do not go together");
  };
  const char* const listing = options.info ? "--info" : "--json";
  if (options.tiff && options.listing()) apart("--tiff", listing);
  if (options.tiff && options.rgb) apart("--tiff", "--rgb");
  if (options.tiff && options.aspect) apart("--tiff", "--aspect");
  if (options.listing()) {
    if (options.sheet) apart(listing, "--sheet");
    if (options.outDir) apart(listing, "-d");
    if (options.rgb) apart(listing, "--rgb");
    if (options.aspect) apart(listing, "--aspect");
  }
  if (options.sheet) {
    if (options.sheet->empty()) wrong("--sheet takes the name of a PNG file, not ''");
    if (options.tiff) apart("--sheet", "--tiff");
    if (options.rgb) apart("--sheet", "--rgb");
    // -d names where each file's own output goes; the sheet is one file of its own.
    if (options.outDir) {
      wrong(
          "--sheet and -d do not go together: --sheet OUT.png writes one file; give the MAG "
          "files, or their folder, after it");
    }
  }
  if (options.listing() || options.sheet) {
    if (options.names.empty()) wrong("no MAG file given");
    if (std::count(options.names.begin(), options.names.end(), "-") > 1) {
      wrong("standard input ('-') is named more than once; it can be read once");
    }
  } else {
    cli::checkNames(options.names, options.outDir,
                    {"no MAG file given", options.tiff ? "its TIFF file" : "its PNG file",
                     "preview several MAG files"});
  }
  return options;
}

}  // namespace veldrin
