#include "preview/preview_options.h"

#include <CLI/CLI.hpp>

#include "cli/jobs.h"
#include "cli/names.h"
#include "core/messages.h"

namespace veldrin {
namespace {

[[noreturn]] void wrong(const std::string& text) { throw Failure(ExitStatus::kParameter, text); }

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
  cli::checkNames(options.names, options.outDir,
                  {"no MAG file given", "its PNG file", "preview several MAG files"});
  return options;
}

}  // namespace veldrin
