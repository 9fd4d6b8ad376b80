/*
 * Turns the arguments into options, then runs one kind of work: help or version text, a listing of
 * MAG files, a contact sheet, or one conversion job for each output. A job checks and opens its
 * output, reads and decodes the MAG file, encodes it as TIFF or PNG, and only then puts the output
 * in place. Problems travel as Failure exceptions. Those of a job end in that job's report, while
 * those outside a job end the run and give its exit status.
 */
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
#include "preview/info_run.h"
#include "preview/mag_file.h"
#include "preview/mag_inputs.h"
#include "preview/mag_picture.h"
#include "preview/mag_report.h"
#include "preview/png_writer.h"
#include "preview/preview_options.h"
#include "preview/sheet_run.h"
#include "tiff/tiff_writer.h"

namespace veldrin {
namespace {

// Prefixes messages and forms the software text of the TIFF and the palette PNG. writeRgbPng
// spells the same name itself, so a change here has to be made there too, or the two kinds of PNG
// carry different names.
constexpr const char* kProgram = "veldrin-preview";

constexpr const char* kUsageText =
    "usage: veldrin-preview [options] FILE.mag [OUT.png]\n"
    "       veldrin-preview [options] -d DIR FILE.mag...\n"
    "       veldrin-preview --tiff [options] FILE.mag [OUT.tif]\n"
    "       veldrin-preview (--info | --json) FILE.mag...\n"
    "       veldrin-preview --sheet OUT.png [options] FILE.mag...\n"
    "Writes the picture of a MAG file of 256, 16 or 8 colours as a palette PNG file that\n"
    "keeps its palette and every pixel's index; a picture made for a 200-line screen gets\n"
    "every line twice. OUT.png defaults to FILE with its extension replaced by .png; '-' is\n"
    "standard input or output. An existing OUT.png is replaced only when it is a preview,\n"
    "unless --force. With -d, --info, --json or --sheet a folder stands for its *.mag files.\n"
    "  -d, --out-dir DIR  write the PNG file of every FILE.mag into the folder DIR (made\n"
    "                     when missing)\n"
    "  -f, --force        replace any existing file but the MAG file itself\n"
    "      --rgb          write an 8-bit RGB PNG file instead of the palette PNG\n"
    "      --tiff         write the 8-bit palette TIFF file (OUT.tif) that veldrin converts\n"
    "                     back to the MAG file, with veldrin's options for its texts\n"
    "      --info         print what each FILE.mag says about itself, no file written\n"
    "      --json         the same as one JSON object a line\n"
    "      --sheet OUT.png\n"
    "                     draw every FILE.mag as a thumbnail on one contact sheet\n"
    "      --aspect W:H   draw each pixel at the shape W:H of a pixel of the 400-line\n"
    "                     screen, by repeating lines (5:6: 640 x 400 gives 640 x 480)\n"
    "  -q, --quiet        print failures only\n"
    "  -h, --help         show this text;  --version  show the version\n"
    "Exit status: 0 done, 1 writing failed, 2 wrong arguments, 3 a file cannot be opened or\n"
    "created or the output is refused, 4 the MAG file is damaged, is no MAG file or is too\n"
    "large, or memory is short.\n";

// Returns the failure rather than throwing it, so each caller's own throw shows where the path
// ends.
Failure damaged(const std::string& name, const std::string& reason) {
  return Failure(ExitStatus::kRefused,
                 cli::inputName(name) + " is damaged or not a MAG file: " + reason);
}

// Gives back a picture of at least one pixel or throws a Failure with kRefused; callers need no
// check of their own.
DecodedMag decode(const std::string& name, std::span<const unsigned char> bytes) {
  std::variant<DecodedMag, std::string> decoded;
  try {
    // std::bad_alloc derives from std::exception, so its handler has to stay first; otherwise
    // short memory would be reported as a damaged file.
    decoded = decodeMag(bytes);
  } catch (const std::bad_alloc&) {
    throw Failure(ExitStatus::kRefused, "not enough memory to decode " + cli::inputName(name));
  } catch (const std::exception& failure) {
    // The decoder reports damage as text; anything it throws is damage it did not foresee.
    throw damaged(name, failure.what());
  }
  // Has to come before the std::get below, which would throw std::bad_variant_access while the
  // variant holds a reason.
  if (const auto* reason = std::get_if<std::string>(&decoded)) throw damaged(name, *reason);
  DecodedMag mag = std::get<DecodedMag>(std::move(decoded));
  // No converter writes an empty picture: its header's end coordinates are damaged.
  if (mag.width <= 0 || mag.height <= 0) {
    throw damaged(name, "the picture is empty (" + std::to_string(mag.width) + " x " +
                            std::to_string(mag.height) + " pixels)");
  }
  return mag;
}

// What the "wrote" line says of a file written: the size of its picture, and what it adds.
struct Written {
  // The size as written, not as stored: a 640 x 200 picture whose lines are doubled counts as 640
  // x 400.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Follows "pixels" directly in the line, so it brings its own separator, as in "640 x 400
  // pixels; for veldrin -o8,5". Empty for a PNG.
  std::string added;
};

// The TIFF file that veldrin converts back; the line adds veldrin's options for the MAG
// file's read origin, user name and comment.
Written writeTiff(cli::Output& output, const DecodedMag& mag, const std::string& input,
                  cli::Report& report) {
  const VeldrinPicture picture = veldrinPictureOf(mag, input);
  // A note does not stop the conversion; the TIFF is still written.
  if (!picture.note.empty()) report.error(picture.note);
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
  }
  output.write(tiff::encodePaletteTiff({picture.indices, picture.width, picture.height, &palette},
                                       std::string(kProgram) + " " + kVersion));
  Written written{picture.width, picture.height, {}};
  const VeldrinOptions veldrin = veldrinOptionsOf(mag.userName, mag.comment, mag.header);
  // A text that no option can carry costs only the hint: the whole options string is left out, an
  // error line takes its place, and the TIFF already encoded is kept.
  if (veldrin.refused.empty()) {
    written.added = "; for veldrin " + veldrin.options;
  } else {
    report.error("no option of veldrin gives back the " + veldrin.refused + " of " +
                 cli::inputName(input) +
                 ": a blank or a control character in it, or bytes without a UTF-8 form");
  }
  return written;
}

Written writePng(cli::Output& output, DecodedMag& mag, const PreviewOptions& options) {
  // Changes mag in place and may change its height, so it has to run before the picture is taken
  // from it. IndexedPicture holds only a span and a palette pointer; what they refer to must stay
  // untouched until the writer returns.
  showAsOnScreen(mag, options.aspect);
  const IndexedPicture picture = indexedPictureOf(mag);
  const std::optional<std::string> reason =
      options.rgb ? writeRgbPng(output.stream(), picture)
                  : writeIndexPng(output.stream(), picture, std::string(kProgram) + " " + kVersion);
  // Both writers return nothing on success, so a value here is the reason for a failure.
  if (reason) output.fail(*reason);
  return {picture.width, picture.height, {}};
}

cli::Report preview(const cli::Job& job, const PreviewOptions& options) {
  // Declared outside the try so that notes made by writeTiff survive a later failure and are
  // returned with it.
  cli::Report report;
  try {
    // A refused output ends the job here, before the output is opened or the MAG file is read.
    cli::checkJobOutput(
        job, options.tiff ? cli::OutputKind::kPreviewTiff : cli::OutputKind::kPreviewPng,
        options.force, "-d DIR writes the previews of several MAG files into the folder DIR");
    cli::Output output = cli::Output::open(job.output, job.stale);
    // Optional because the picture is made inside the block but has to outlive it; it must
    // therefore keep no view into the file's bytes.
    std::optional<DecodedMag> mag;
    {
      const std::vector<unsigned char> bytes = readMagFile(job.input);
      mag = decode(job.input, bytes);
    }  // the file's bytes are freed before the output is made
    // writeTiff gets no options, so --rgb and --aspect have no effect on the TIFF.
    const Written written =
        options.tiff ? writeTiff(output, *mag, job.input, report) : writePng(output, *mag, options);
    // The output file is put in place only when it is complete; otherwise an older one stays.
    output.finish();
    // Quiet drops only this line; errors and notes are already in the report.
    if (!options.quiet) {
      report.wrote(job.output, std::to_string(written.width) + " x " +
                                   std::to_string(written.height) + " pixels" + written.added);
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
    PreviewOptions options = parsePreviewOptions(arguments);
    if (options.help) {
      out << kUsageText;
      return ExitStatus::kSuccess;
    }
    if (options.version) {
      // libpng ignores the null pointer and names the library in use at run time.
      out << kProgram << ' ' << kVersion << " (libpng " << png_get_libpng_ver(nullptr) << ")\n";
      return ExitStatus::kSuccess;
    }
    const cli::BatchSettings settings = cli::BatchSettings::forTool(kProgram, options.quiet);
    // Only these modes take a list of inputs. Otherwise the second name may be an output, which
    // must not be expanded as a folder.
    if (options.listing() || options.sheet || options.outDir) {
      options.names = withFoldersListed(options.names);
    }
    if (options.listing()) return listMagFiles(options.names, options.json, settings, out, err);
    if (options.sheet) return writeSheet(options, out, err);
    const std::vector<cli::Job> jobs =
        cli::listJobs(options.names, options.outDir, options.tiff ? ".tif" : ".png");
    return cli::runJobs(
        jobs, options.outDir.has_value(),
        [&](const cli::Job& job) { return preview(job, options); }, settings, out, err);
  } catch (const Failure& failure) {
    // Reached for failures outside a job, since preview turns its own into reports.
    return cli::printRunFailure(failure, kProgram, err);
  } catch (const std::bad_alloc&) {
    err << kProgram << ": not enough memory\n";
    return ExitStatus::kRefused;
  }
}

}  // namespace veldrin
