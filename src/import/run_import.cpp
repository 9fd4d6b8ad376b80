#include "import/run_import.h"

#include <libimagequant.h>
#include <vips/vips.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/messages.h"
#include "import/import_options.h"
#include "import/mag_output.h"
#include "import/picture_loading.h"
#include "import/quantizing.h"
#include "import/tiff_output.h"
#include "mag/mag_header.h"
#include "platform/console.h"
#include "platform/cp932.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace veldrin::import {
namespace {

constexpr const char* kUsageText =
    "usage: veldrin-import [options] INPUT [OUTPUT]\n"
    "Converts a picture (PNG, JPEG, GIF, BMP, WebP, TIFF, ...) to a MAG file of 256 or 16\n"
    "colours; OUTPUT defaults to INPUT with its extension replaced by .mag.\n"
    "  --colours N        256 (the default) or 16, with 4-bit channels (also --colors)\n"
    "  --fit WxH          shrink to fit inside W x H pixels, keeping the aspect ratio\n"
    "  --dither LEVEL     dithering from 0 (none) to 1 (the default)\n"
    "  --background RRGGBB  the colour under transparent pixels (default 000000)\n"
    "  --user NAME        the MAG file's user name (default: $USER)\n"
    "  --comment TEXT     the MAG file's comment\n"
    "  --origin X,Y       the screen position of the top left corner (default 0,0)\n"
    "  --tiff             write the uncompressed 8-bit TIFF file veldrin accepts instead\n"
    "                     (OUTPUT defaults to .tif)\n"
    "  -h, --help         show this text;  --version  show the version\n"
    "Exit status: 0 done, 1 wrong arguments, 2 INPUT unreadable, 4 output not written.\n";

// A failure of the run: carried from where it is met to runImport, which prints it.
struct ImportFailure {
  ImportStatus status;
  std::string text;
};

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// Writes the bytes as the file `name` whole or not at all, as veldrin writes its MAG file:
// through a temporary file beside the target (for a link, beside the file it leads to),
// renamed onto it once complete; a device or a FIFO is written directly. Nothing on
// success, else the system's reason, and the file under that name is as it was.
std::optional<std::string> writeWholeFile(const std::string& name,
                                          std::span<const unsigned char> bytes) {
  errno = 0;
  std::optional<OutputFile> file = OutputFile::create(name);
  if (!file) return std::string(std::strerror(errno != 0 ? errno : EIO));
  if (file->write(bytes.data(), bytes.size()) == bytes.size() && file->close()) return std::nullopt;
  const int error = file->error();
  file->discard();
  return std::string(std::strerror(error != 0 ? error : EIO));
}

// UTF-8 text from the command line or the environment to the Shift_JIS bytes of the MAG
// file, when the locale is UTF-8; other locales' bytes go in as they are.
class TextForFile {
 public:
  explicit TextForFile(const Environment& environment) : utf8_(localeIsUtf8(environment)) {}

  std::string convert(const std::string& text, const std::string& what) const {
    std::string bytes = utf8_ ? toCp932(text, what) : text;
    if (bytes.find('\x1A') != std::string::npos) {
      throw ImportFailure{ImportStatus::kUsage,
                          "the " + what + " holds the byte 0x1A, which ends the MAG file's texts"};
    }
    return bytes;
  }

 private:
  static std::string toCp932(const std::string& text, const std::string& what) {
    std::optional<std::string> bytes = utf8ToCp932(text);
    if (!bytes) {
      throw ImportFailure{ImportStatus::kUsage,
                          "the " + what + " " + quoted(text) +
                              " holds a character that Shift_JIS (code page 932) does not have"};
    }
    return std::move(*bytes);
  }

  bool utf8_ = false;
};

// The first bytes of a Shift_JIS name that fit the field, never half a character.
std::string userNameField(std::string name, std::ostream& err) {
  const std::size_t keep = shiftJisCut(name, kUserNameFieldSize);
  if (keep < name.size()) {
    err << "veldrin-import: note: the user name has " << name.size()
        << " bytes in Shift_JIS; its first " << keep << " fill the 18-byte field\n";
    name.resize(keep);
  }
  name.resize(kUserNameFieldSize, ' ');
  return name;
}

MagFields magFields(const ImportOptions& options, const Environment& environment,
                    std::ostream& err) {
  const TextForFile texts(environment);
  std::string name;
  if (options.user) {
    name = texts.convert(*options.user, "user name");
  } else if (auto user = lookupEnvironment(environment, "USER")) {
    name = texts.convert(std::string(readWord(*user).value_or("")), "user name from USER");
  } else if (auto spaced = lookupEnvironment(environment, "USER ")) {
    name = texts.convert(std::string(readWord(*spaced).value_or("")), "user name from USER");
  } else {
    name = toShiftJis(">謎<");
  }
  MagFields fields;
  fields.userNameField = userNameField(name, err);
  fields.comment = texts.convert(options.comment, "comment");
  // A line of a MAG file starts on a whole flag byte: 4 pixels, or 8 at 16 colours.
  const int step = options.colours == 16 ? 8 : 4;
  fields.originX = options.originX / step * step;
  fields.originY = options.originY;
  if (fields.originX != options.originX) {
    err << "veldrin-import: note: the x origin " << options.originX << " is not a multiple of "
        << step << "; " << fields.originX << " is used\n";
  }
  return fields;
}

void refuseWritingOverInput(const std::string& input, const std::string& output) {
  const auto inputIdentity = identityOfPath(input);
  const auto outputIdentity = identityOfPath(output);
  if (input == output || (inputIdentity && inputIdentity == outputIdentity)) {
    throw ImportFailure{
        ImportStatus::kCannotWrite,
        quoted(output) + " is the input file itself; name another file for the output"};
  }
}

}  // namespace

ImportStatus runImport(const std::vector<std::string>& arguments, const Environment& environment,
                       std::ostream& out, std::ostream& err) {
  ImportOptions options;
  try {
    try {
      options = parseImportOptions(arguments);
    } catch (const OptionsFailure& failure) {
      throw ImportFailure{ImportStatus::kUsage, failure.text};
    }
    if (options.help) {
      out << kUsageText;
      return ImportStatus::kSuccess;
    }
    if (options.version) {
      const int liq = liq_version();
      out << "veldrin-import 1.0 (libvips " << vips_version_string() << ", libimagequant "
          << liq / 10000 << '.' << liq / 100 % 100 << '.' << liq % 100 << ")\n";
      return ImportStatus::kSuccess;
    }
    const std::string output =
        options.output.empty() ? defaultOutputName(options.input, options.tiff ? ".tif" : ".mag")
                               : options.output;
    refuseWritingOverInput(options.input, output);
    // A TIFF file holds none of the MAG file's texts or position.
    const MagFields fields = options.tiff ? MagFields() : magFields(options, environment, err);

    LoadedPicture loaded;
    try {
      LoadRequest request;
      request.fit = options.fit;
      request.background = options.background;
      request.maxPixels = options.maxPixels;
      request.page = options.page;
      request.acceptDamaged = options.acceptDamaged;
      loaded = loadPicture(options.input, request);
    } catch (const Failure& failure) {
      // The loader's status is the table's (3 cannot open, 4 refused) as it stands.
      throw ImportFailure{static_cast<ImportStatus>(failure.status()), failure.text()};
    }
    for (const std::string& note : loaded.notes) err << "veldrin-import: note: " << note << '\n';
    if (!loaded.warning.empty()) err << "veldrin-import: " << loaded.warning << '\n';

    PalettePicture picture;
    try {
      picture = quantize(loaded.picture, QuantizeRequest{options.colours, options.dither});
    } catch (const QuantizeFailure& failure) {
      throw ImportFailure{ImportStatus::kCannotWrite, quoted(options.input) + ": " + failure.text};
    }
    loaded = LoadedPicture();  // the RGBA pixels are not needed any more

    std::vector<unsigned char> bytes;
    if (options.tiff) {
      bool widened = false;
      bytes = encodeTiffFile(picture, widened);
      if (widened) {
        err << "veldrin-import: note: the picture is " << picture.width
            << " pixels wide; the TIFF file has one more column, a copy of the last, as "
               "veldrin needs an even width\n";
      }
    } else {
      try {
        bytes = encodeMagFile(picture, fields);
      } catch (const Failure&) {
        throw std::bad_alloc();  // the store's only failures are shortages
      }
    }
    if (auto reason = writeWholeFile(output, bytes)) {
      throw ImportFailure{ImportStatus::kCannotWrite,
                          "cannot write " + quoted(output) + ": " + *reason};
    }
    out << "wrote " << quoted(output) << " ("
        << picture.width + (options.tiff ? picture.width % 2 : 0) << " x " << picture.height
        << " pixels, " << picture.colours << " colours, " << bytes.size() << " bytes)\n";
    return ImportStatus::kSuccess;
  } catch (const ImportFailure& failure) {
    err << "veldrin-import: " << failure.text << '\n';
    if (failure.status == ImportStatus::kUsage) {
      err << "Try 'veldrin-import --help' for the options.\n";
    }
    return failure.status;
  } catch (const std::bad_alloc&) {
    err << "veldrin-import: " << quoted(options.input)
        << ": not enough memory for the picture; --fit makes it smaller\n";
    return ImportStatus::kCannotWrite;
  }
}

}  // namespace veldrin::import
