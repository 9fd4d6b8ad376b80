#include "preview/preview.h"

#include <png.h>

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "cli/jobs.h"
#include "cli/names.h"
#include "cli/output.h"
#include "core/messages.h"
#include "core/version.h"
#include "mag/mag_decoder.h"
#include "preview/mag_file.h"
#include "preview/png_writer.h"
#include "preview/preview_options.h"

namespace veldrin {
namespace {

constexpr const char* kProgram = "veldrin-preview";

constexpr const char* kUsageText =
    "usage: veldrin-preview [options] FILE.mag [OUT.png]\n"
    "       veldrin-preview [options] -d DIR FILE.mag...\n"
    "Writes the picture of a MAG file of 256, 16 or 8 colours as a PNG file; a picture\n"
    "made for a 200-line screen gets every line twice. OUT.png defaults to FILE with its\n"
    "extension replaced by .png; '-' is standard input or output. An existing OUT.png is\n"
    "replaced only when it is a preview, unless --force.\n"
    "  -d, --out-dir DIR  write the PNG file of every FILE.mag into the folder DIR (made\n"
    "                     when missing)\n"
    "  -f, --force        replace any existing file but the MAG file itself\n"
    "  -q, --quiet        print failures only\n"
    "  -h, --help         show this text;  --version  show the version\n"
    "Exit status: 0 done, 1 writing failed, 2 wrong arguments, 3 a file cannot be opened or\n"
    "created or the output is refused, 4 the MAG file is damaged, is no MAG file or is too\n"
    "large, or memory is short.\n";

Failure damaged(const std::string& name, const std::string& reason) {
  return Failure(ExitStatus::kRefused,
                 cli::inputName(name) + " is damaged or not a MAG file: " + reason);
}

DecodedMag decode(const std::string& name, std::span<const unsigned char> bytes) {
  std::variant<DecodedMag, std::string> decoded;
  try {
    decoded = decodeMag(bytes);
  } catch (const std::bad_alloc&) {
    throw Failure(ExitStatus::kRefused, "not enough memory to decode " + cli::inputName(name));
  } catch (const std::exception& failure) {
    // The decoder reports damage as text; anything it throws is damage it did not foresee.
    throw damaged(name, failure.what());
  }
  if (const auto* reason = std::get_if<std::string>(&decoded)) throw damaged(name, *reason);
  DecodedMag mag = std::get<DecodedMag>(std::move(decoded));
  // No converter writes an empty picture: its header's end coordinates are damaged.
  if (mag.width <= 0 || mag.height <= 0) {
    throw damaged(name, "the picture is empty (" + std::to_string(mag.width) + " x " +
                            std::to_string(mag.height) + " pixels)");
  }
  return mag;
}

// A picture for a 200-line screen is shown there with every line twice.
void doubleLines(DecodedMag& mag) {
  const auto width = static_cast<std::size_t>(mag.width);
  std::vector<std::uint8_t> doubled(2 * mag.pixels.size());
  for (std::size_t y = 0; y < static_cast<std::size_t>(mag.height); ++y) {
    const auto line = mag.pixels.begin() + static_cast<std::ptrdiff_t>(y * width);
    std::copy(line, line + static_cast<std::ptrdiff_t>(width),
              doubled.begin() + static_cast<std::ptrdiff_t>(2 * y * width));
    std::copy(line, line + static_cast<std::ptrdiff_t>(width),
              doubled.begin() + static_cast<std::ptrdiff_t>((2 * y + 1) * width));
  }
  mag.pixels = std::move(doubled);
  mag.height *= 2;
}

cli::Report preview(const cli::Job& job, const PreviewOptions& options) {
  cli::Report report;
  try {
    cli::checkJobOutput(job, cli::OutputKind::kPreviewPng, options.force,
                        "-d DIR writes the previews of several MAG files into the folder DIR");
    cli::Output output = cli::Output::open(job.output);
    std::optional<DecodedMag> mag;
    {
      const std::vector<unsigned char> bytes = readMagFile(job.input);
      mag = decode(job.input, bytes);
    }  // the file's bytes are freed before the PNG is made
    if ((mag->header.screenMode & kScreenMode200Lines) != 0) doubleLines(*mag);
    const IndexedPicture picture{static_cast<std::uint32_t>(mag->width),
                                 static_cast<std::uint32_t>(mag->height), mag->pixels,
                                 &mag->palette};
    // The PNG file is put in place only when it is complete; otherwise an older one stays.
    if (const std::optional<std::string> reason = writeRgbPng(output.stream(), picture)) {
      output.fail(*reason);
    }
    output.finish();
    if (!options.quiet) {
      report.wrote(job.output,
                   std::to_string(mag->width) + " x " + std::to_string(mag->height) + " pixels");
    }
  } catch (const Failure& failure) {
    report.fail(failure);
  } catch (const std::bad_alloc&) {
    report.fail(Failure(ExitStatus::kRefused,
                        "not enough memory for the picture of " + cli::inputName(job.input)));
  }
  return report;
}

}  // namespace

ExitStatus runPreview(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err) {
  try {
    const PreviewOptions options = parsePreviewOptions(arguments);
    if (options.help) {
      out << kUsageText;
      return ExitStatus::kSuccess;
    }
    if (options.version) {
      out << kProgram << ' ' << kVersion << " (libpng " << png_get_libpng_ver(nullptr) << ")\n";
      return ExitStatus::kSuccess;
    }
    const std::vector<cli::Job> jobs = cli::listJobs(options.names, options.outDir, ".png");
    return cli::runJobs(
        jobs, options.outDir.has_value(),
        [&](const cli::Job& job) { return preview(job, options); },
        cli::BatchSettings::forTool(kProgram, options.quiet), out, err);
  } catch (const Failure& failure) {
    return cli::printRunFailure(failure, kProgram, err);
  } catch (const std::bad_alloc&) {
    err << kProgram << ": not enough memory\n";
    return ExitStatus::kRefused;
  }
}

}  // namespace veldrin
