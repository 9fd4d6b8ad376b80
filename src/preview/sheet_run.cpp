/*
 * Turns one --sheet run into a single PNG and a report of what went wrong. The output name is
 * checked and opened before the items are drawn, so a refused name costs no drawing. Items,
 * failures and statuses share one index, which is how a failed picture is matched to its message
 * and exit status.
 */
#include "preview/sheet_run.h"

#include "cli/batch.h"
#include "cli/names.h"
#include "cli/output.h"
#include "core/messages.h"
#include "core/version.h"
#include "preview/contact_sheet.h"
#include "preview/mag_file.h"

namespace veldrin {
namespace {

constexpr const char* kProgram = "veldrin-preview";

// The name under a cell: the file's own name, without its folders.
std::string labelOf(const std::string& name) {
  if (name == cli::kStandardStream) return "standard input";
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

ExitStatus writeSheet(const PreviewOptions& options, std::ostream& out, std::ostream& err) {
  const std::string& output = *options.sheet;
  for (const std::string& input : options.names) cli::refuseSameFile(input, output);
  // front() needs at least one name; parsePreviewOptions refuses --sheet without any.
  cli::checkOutput(options.names.front(), output, cli::OutputKind::kPreviewPng, options.force);
  cli::Output file = cli::Output::open(output);

  std::vector<SheetItem> items;
  for (const std::string& name : options.names) {
    // The reader keeps a reference into options.names, which outlives the items.
    items.push_back({labelOf(name), [&name] { return readMagFile(name); }, cli::inputName(name)});
  }
  SheetLayout layout;
  // Height over width: 1 over 2 gives 0.5, where integer division would give 0.
  if (options.aspect) layout.pixelHeight = double(options.aspect->height) / options.aspect->width;
  const ContactSheet sheet =
      makeContactSheet(items, layout, std::string(kProgram) + " " + kVersion);
  // The sheet is put in place only when it is complete; otherwise an older one stays.
  file.write(sheet.png);
  file.finish();

  cli::Report report;
  std::size_t failed = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (sheet.failures[i].empty()) continue;
    report.error(sheet.failures[i]);
    // failed++ yields the old count, so only the first failure sets the status.
    if (failed++ == 0) report.status = sheet.statuses[i];
  }
  if (!options.quiet) {
    report.wrote(output, cli::counted(items.size(), "picture") + ", " +
                             std::to_string(sheet.width) + " x " + std::to_string(sheet.height) +
                             " pixels");
  }
  if (failed > 0) {
    report.error(std::to_string(failed) + " of " + cli::counted(items.size(), "picture") +
                 " failed");
  }
  cli::printReport(report, kProgram, out, err);
  return report.status;
}

}  // namespace veldrin
