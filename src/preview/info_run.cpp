/*
 * Reads and formats many MAG files as batch jobs: listMagFiles makes one job a name, and each job
 * runs describe, which reads the file, parses it and builds text or JSON. What goes wrong lands in
 * the job's own report rather than leaving it as a Failure or a bad_alloc.
 */
#include "preview/info_run.h"

#include <new>

#include "cli/jobs.h"
#include "cli/names.h"
#include "core/messages.h"
#include "mag/mag_info.h"
#include "preview/mag_file.h"
#include "preview/mag_report.h"

namespace veldrin {
namespace {

cli::Report describe(const std::string& name, bool json) {
  cli::Report report;
  try {
    MagInfo info;
    {
      // The inner scope frees the file's bytes before the text is built, so info must own all it
      // keeps.
      const std::vector<unsigned char> bytes = readMagFile(name);
      info = readMagInfo(bytes);
    }
    std::string text = json ? infoJson(name, info) : infoText(name, info);
    text.pop_back();  // the report ends each line itself
    report.output(std::move(text));
    // Damage is no exception here: the text is already in the report, and the failure joins it.
    if (info.damage) {
      report.fail(Failure(ExitStatus::kRefused,
                          cli::inputName(name) + " is damaged or not a MAG file: " + *info.damage));
    }
  } catch (const Failure& failure) {
    report.fail(failure);
  } catch (const std::bad_alloc&) {
    report.fail(Failure(ExitStatus::kRefused, "not enough memory to read " + cli::inputName(name)));
  }
  return report;
}

}  // namespace

ExitStatus listMagFiles(const std::vector<std::string>& names, bool json,
                        const cli::BatchSettings& settings, std::ostream& out, std::ostream& err) {
  std::vector<cli::Job> jobs;
  for (const std::string& name : names) jobs.push_back({name, std::string(), false});
  return cli::runJobs(
      jobs, jobs.size() > 1, [&](const cli::Job& job) { return describe(job.input, json); },
      settings, out, err);
}

}  // namespace veldrin
