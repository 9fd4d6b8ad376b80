/*
 * Carries a run from its arguments to its exit status. runImport parses the options, settles the
 * texts and position that the MAG files share, lists the jobs and has convert called for each.
 * convert loads one picture, reduces it to a palette, encodes the file in memory and then writes
 * it. Failures inside a job end in that job's report, while those met before the jobs start are
 * printed once and end the run. Jobs of a batch share the options and fields, which are settled
 * beforehand and only read from then on.
 */
#include "import/run_import.h"

#include <libimagequant.h>
#include <vips/vips.h>

#include <new>
#include <optional>
#include <span>
#include <streambuf>
#include <vector>

#include "cli/batch.h"
#include "cli/jobs.h"
#include "cli/names.h"
#include "cli/output.h"
#include "cli/own_output.h"
#include "convert/mag_texts.h"
#include "core/messages.h"
#include "core/version.h"
#include "import/import_options.h"
#include "import/mag_output.h"
#include "import/picture_loading.h"
#include "import/quantizing.h"
#include "platform/cp932.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "tiff/tiff_writer.h"

namespace veldrin::import {
namespace {

constexpr const char* kProgram = "veldrin-import";
// The heaps the workers of a batch share, and the blocks mapped apart from them (see
// doc/performance.md): more heaps make the workers wait less for each other, and with the
// size of a mapped block fixed the heaps keep less memory waiting.
constexpr int kBatchHeaps = 8;
// 4 << 20 is 4,194,304 bytes, or 4 MiB.
constexpr std::size_t kBatchMappedBytes = std::size_t{4} << 20;

// Printed as it stands, so the defaults and limits named in it are plain text: a change to one in
// the code needs the same change here.
constexpr const char* kUsageText =
    "usage: veldrin-import [options] INPUT [OUTPUT]\n"
    "       veldrin-import [options] -d DIR INPUT...\n"
    "Converts a picture (PNG, JPEG, GIF, BMP, WebP, TIFF, ...) to a MAG file of 256 or 16\n"
    "colours; OUTPUT defaults to INPUT with its extension replaced by .mag. '-' is standard\n"
    "input or output. An existing OUTPUT is replaced only when it is a MAG file (with --tiff,\n"
    "a TIFF file veldrin-import wrote), unless --force.\n"
    "  -d, --out-dir DIR    convert every INPUT into the folder DIR (made when missing)\n"
    "  --machine NAME       pc98 (--colours 16 --fit 640x400 --aspect 5:6) or pc98-256\n"
    "                       (the same at 256 colours); each option given as well wins\n"
    "  --colours N          256 (the default) or 16, with 4-bit channels (also --colors)\n"
    "  --fit WxH            shrink to fit inside W x H pixels, keeping the picture's\n"
    "                       proportions as the screen shows them\n"
    "  --aspect W:H         the shape of a pixel on the screen, width:height (default 1:1);\n"
    "                       5:6 for a 640x400 screen of 4:3\n"
    "  --screen LINES       400, or 200 for the screen that shows each line twice: at\n"
    "                       most 200 lines, pixels twice as tall, the MAG 200-line mode\n"
    "  --dither LEVEL       dithering from 0 (none) to 1 (the default)\n"
    "  --background COLOUR  under transparent pixels: RRGGBB, #RRGGBB, #RGB or a name such\n"
    "                       as white (default black)\n"
    "  --page N             the frame or page of a file of several, 0 the first (default)\n"
    "  --max-pixels N       refuse a picture of more pixels (default 100000000)\n"
    "  --accept-damaged     convert what can be read of a damaged picture\n"
    "  --user NAME          the MAG file's user name (default: $USER)\n"
    "  --comment TEXT       the MAG file's comment\n"
    "  --origin X,Y         the screen position of the top left corner (default 0,0)\n"
    "  --tiff               write the uncompressed 8-bit TIFF file veldrin accepts instead\n"
    "                       (OUTPUT defaults to .tif)\n"
    "  -f, --force          replace any existing file but the input itself\n"
    "  -q, --quiet          print failures only\n"
    "  -h, --help           show this text;  --version  show the version\n"
    "Exit status: 0 done, 1 writing failed, 2 wrong arguments, 3 a file cannot be opened or\n"
    "created or the output is refused, 4 the input is not a picture it can read, is damaged\n"
    "or too large, or memory is short.\n";

// Where the notes of -q go.
class NoWhere final : public std::streambuf {
 protected:
  // Returning the character tells the stream it was taken, so the stream stays good. With no
  // buffer set, every character written comes through here and is dropped.
  int overflow(int c) override { return c; }
};

// UTF-8 text from the command line or the environment to the Shift_JIS bytes of the MAG
// file, when the locale is UTF-8; other locales' bytes go in as they are.
class TextForFile {
 public:
  // The locale is looked at once, so all texts converted by one object are treated alike.
  explicit TextForFile(const Environment& environment) : utf8_(localeIsUtf8(environment)) {}

  // The check for 0x1A runs on the bytes that go into the file, converted or not. It cannot hit
  // half of a two-byte character, since the second byte of one in Shift_JIS is 0x40 or more.
  // `what` names the text in the messages.
  std::string convert(const std::string& text, const std::string& what) const {
    std::string bytes = utf8_ ? toCp932(text, what) : text;
    if (bytes.find('\x1A') != std::string::npos) {
      throw Failure(ExitStatus::kParameter,
                    "the " + what + " holds the byte 0x1A, which ends the MAG file's texts");
    }
    return bytes;
  }

 private:
  static std::string toCp932(const std::string& text, const std::string& what) {
    std::optional<std::string> bytes = utf8ToCp932(text);
    if (!bytes) {
      throw Failure(ExitStatus::kParameter,
                    "the " + what + " " + cli::quote(text) +
                        " holds a character that Shift_JIS (code page 932) does not have");
    }
    // `bytes` is a local about to go, so its string is moved out; returning *bytes plainly would
    // copy it.
    return std::move(*bytes);
  }

  bool utf8_ = false;
};

// The user name comes from --user, else from the environment, else from defaultUserName, and the
// first one present wins. A name that cannot be converted throws and does not fall through to the
// next source. What can be settled by cutting or moving a value gives a note on `err` instead.
MagFields magFields(const ImportOptions& options, const Environment& environment,
                    std::ostream& err) {
  const TextForFile texts(environment);
  std::string name;
  if (options.user) {
    name = texts.convert(*options.user, "user name");
  } else if (const std::optional<std::string> user = userNameFromEnvironment(environment)) {
    name = texts.convert(*user, "user name from USER");
  } else {
    name = defaultUserName();
  }
  const FittedUserName fitted = fitUserName(name);
  // `kept` counts the bytes of the name that went into the field, so a count below the name's
  // length means it was cut.
  if (fitted.kept < name.size()) {
    err << "veldrin-import: note: the user name has " << name.size()
        << " bytes in Shift_JIS; its first " << fitted.kept << " fill the 18-byte field\n";
  }
  MagFields fields;
  fields.userName = fitted.field;
  fields.comment = texts.convert(options.comment, "comment");
  // The depth is needed before the origin, because the step the x origin must keep to depends on
  // it.
  const ColourDepth depth = options.colours == 16 ? ColourDepth::k16 : ColourDepth::k256;
  fields.readOriginX = settledOriginX(options.originX, depth);
  fields.readOriginY = options.originY;
  // Without --screen the optional is empty and compares unequal to 200, so the flag is set for an
  // explicit 200 alone.
  fields.twoHundredLines = options.screenLines == kHalfScreenLines;
  if (fields.readOriginX != options.originX) {
    err << "veldrin-import: note: the x origin " << options.originX << " is not a multiple of "
        << originStep(depth) << "; " << fields.readOriginX << " is used\n";
  }
  return fields;
}

// What every picture of the run shares.
struct Conversion {
  // Both are references to locals of runImport, which must stay alive until the last job is done.
  // They are const because several workers may read them at once.
  const ImportOptions& options;
  const MagFields& fields;
};

// This choice decides which kind of existing file checkJobOutput lets a job replace without
// --force.
cli::OutputKind outputKind(const ImportOptions& options) {
  return options.tiff ? cli::OutputKind::kImportTiff : cli::OutputKind::kMag;
}

// Serves both the encoder's failure and a failed allocation anywhere in convert, so that either
// way the message names the input.
Failure shortOfMemory(const cli::Job& job) {
  return Failure(ExitStatus::kRefused, cli::inputName(job.input) +
                                           ": not enough memory for the picture; --fit makes it "
                                           "smaller");
}

// A QuantizeFailure carries only a text; it is turned into a Failure here, with the input's name
// in front and an exit status, which is the type convert catches.
PalettePicture reduce(const RgbaPicture& picture, const cli::Job& job,
                      const ImportOptions& options) {
  try {
    // In a batch the other pictures keep every processor busy: a second thread for each
    // picture's refinement would only add threads to start and to share the processors.
    const unsigned threads = options.outDir ? 1 : 2;
    return quantize(picture, QuantizeRequest{options.colours, options.dither, threads});
  } catch (const QuantizeFailure& failure) {
    throw Failure(ExitStatus::kRefused, cli::inputName(job.input) + ": " + failure.text);
  }
}

// The output is checked and opened before the picture is loaded, so a refused output costs no
// decoding. A throw from any step skips the rest, finish() and the "wrote" line included, and the
// report is returned either way.
cli::Report convert(const cli::Job& job, const Conversion& run) {
  const ImportOptions& options = run.options;
  cli::Report report;
  try {
    checkJobOutput(job, outputKind(options), options.force,
                   "-d DIR converts several pictures into the folder DIR");
    cli::Output output = cli::Output::open(job.output, job.stale);
    LoadRequest request;
    // The box and the pixel shape must both be told the screen's lines, or the proportions go
    // wrong. With --fit 640x400 --aspect 5:6 --screen 200 the box becomes 640x200 and the pixel
    // 5:12.
    request.fit = screenBox(options.fit, options.screenLines);
    request.aspect = linePixel(options.aspect, options.screenLines);
    request.background = options.background;
    // A zero leaves the limit that LoadRequest sets by itself.
    if (options.maxPixels != 0) request.maxPixels = options.maxPixels;
    request.page = options.page;
    request.acceptDamaged = options.acceptDamaged;
    LoadedPicture loaded = loadPicture(job.input, request);
    // With --quiet the loader's warning is dropped along with its notes; failures still reach the
    // report through the catch blocks below.
    if (!options.quiet) {
      for (const std::string& note : loaded.notes) report.error("note: " + note);
      if (!loaded.warning.empty()) report.error(loaded.warning);
    }
    // One OpenMP thread for libimagequant on every thread that quantizes: the setting
    // belongs to the thread that makes it.
    startQuantizing();
    const PalettePicture picture = reduce(loaded.picture, job, options);
    // Emptied here and not at the end of the block, so that the full-colour pixels do not take up
    // memory while the file is encoded.
    loaded = LoadedPicture();  // the RGBA pixels are not needed any more

    // The whole file is built here first, so a failure while encoding comes before anything is
    // written.
    std::vector<unsigned char> bytes;
    std::uint32_t width = picture.width;
    if (options.tiff) {
      const tiff::IndexedImage image{picture.indices, picture.width, picture.height,
                                     &picture.palette};
      bytes = tiff::encodePaletteTiff(image, std::string(kProgram) + " " + kVersion);
      // A picture 641 pixels wide is written 642 wide. The "wrote" line below must give the file's
      // width, so `width` is changed while picture.width keeps the old value for the note.
      width = tiff::writtenWidth(picture.width);
      if (width != picture.width && !options.quiet) {
        report.error("note: the picture is " + cli::counted(picture.width, "pixel") +
                     " wide; the TIFF file has one more column, a copy of the last, as veldrin "
                     "needs an even width");
      }
    } else {
      try {
        bytes = encodeMagFile(picture, run.fields);
      } catch (const Failure&) {
        throw shortOfMemory(job);  // the store's only failures are shortages
      }
    }
    // finish() comes after the last write, and success is reported only once both have returned.
    output.write(bytes);
    output.finish();
    if (!options.quiet) {
      report.wrote(job.output, std::to_string(width) + " x " + std::to_string(picture.height) +
                                   " pixels, " + std::to_string(picture.colours) + " colours, " +
                                   std::to_string(bytes.size()) + " bytes");
    }
  } catch (const Failure& failure) {
    report.fail(failure);
  } catch (const std::bad_alloc&) {
    report.fail(shortOfMemory(job));
  }
  return report;
}

}  // namespace

// --help is looked at before --version, and both return before any text is converted or job
// listed. The MAG texts are converted once, ahead of the jobs, so an unusable user name or comment
// ends the run before any picture is opened.
ExitStatus runImport(const std::vector<std::string>& arguments, const Environment& environment,
                     std::ostream& out, std::ostream& err) {
  try {
    const ImportOptions options = parseImportOptions(arguments);
    if (options.help) {
      out << kUsageText;
      return ExitStatus::kSuccess;
    }
    if (options.version) {
      // The number holds two decimal digits each for the minor version and the patch: 30405 would
      // be printed as 3.4.5.
      const int liq = liq_version();
      out << kProgram << ' ' << kVersion << " (libvips " << vips_version_string()
          << ", libimagequant " << liq / 10000 << '.' << liq / 100 % 100 << '.' << liq % 100
          << ")\n";
      return ExitStatus::kSuccess;
    }
    // The buffer is declared before the stream that points to it, so it outlives the stream. Only
    // notes vanish here; a Failure thrown by magFields is still printed below.
    NoWhere nowhere;
    std::ostream silent(&nowhere);
    // A TIFF file holds none of the MAG file's texts or position.
    const MagFields fields =
        options.tiff ? MagFields() : magFields(options, environment, options.quiet ? silent : err);
    // The extension has to match the format convert will write, so it hangs on the same option.
    const std::vector<cli::Job> jobs =
        cli::listJobs(options.names, options.outDir, options.tiff ? ".tif" : ".mag");
    const Conversion run{options, fields};
    // The batch's workers keep every processor busy already: each picture's own libvips
    // threads would only multiply the threads and their buffers. A user's setting stays.
    if (options.outDir && g_getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(1);
    // With a heap for each worker, what one picture gave back waited in its worker's heap
    // while the others took more from the system.
    if (options.outDir) {
      // Like the libvips setting above, these act on the whole process and are made before the
      // first job starts.
      shareHeaps(kBatchHeaps);
      mapBlocksFrom(kBatchMappedBytes);
    }
    // The lambda may run on several workers at once. convert keeps its working state in locals and
    // reads only `run`, which is what allows that; anything added to Conversion must be as fit for
    // sharing.
    return cli::runJobs(
        jobs, options.outDir.has_value(), [&](const cli::Job& job) { return convert(job, run); },
        cli::BatchSettings::forTool(kProgram, options.quiet), out, err);
  } catch (const Failure& failure) {
    // convert turns a job's own Failure into its report, so what arrives here comes from the steps
    // around the jobs, such as parsing, the MAG texts or the job list.
    return cli::printRunFailure(failure, kProgram, err);
  } catch (const std::bad_alloc&) {
    err << kProgram << ": not enough memory\n";
    return ExitStatus::kRefused;
  }
}

}  // namespace veldrin::import
