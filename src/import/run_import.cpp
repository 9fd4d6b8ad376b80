#include "import/run_import.h"

#include <iconv.h>
#include <libimagequant.h>
#include <vips/vips.h>

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <vector>

#include "driver/messages.h"
#include "import/import_options.h"
#include "import/mag_output.h"
#include "import/picture_loading.h"
#include "import/quantizing.h"
#include "import/tiff_output.h"
#include "import/whole_file.h"
#include "platform/console.h"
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

constexpr std::size_t kUserNameFieldSize = 18;

// A failure of the run: carried from where it is met to runImport, which prints it.
struct ImportFailure {
  ImportStatus status;
  std::string text;
};

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// UTF-8 text from the command line or the environment to the Shift_JIS bytes of the MAG
// file, when the locale is UTF-8; other locales' bytes go in as they are.
class TextForFile {
 public:
  explicit TextForFile(const Environment& environment) {
    std::vector<const char*> entries;
    for (const std::string& entry : environment) entries.push_back(entry.c_str());
    entries.push_back(nullptr);
    utf8_ = chooseConsoleEncoding(true, entries.data()) == ConsoleEncoding::kUtf8;
  }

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
    const iconv_t converter = ::iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
      throw ImportFailure{ImportStatus::kUsage,
                          "cannot convert the " + what + " to Shift_JIS: this system has no CP932"};
    }
    std::string in = text;
    std::string result(4 * text.size() + 4, '\0');
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char* to = result.data();
    std::size_t toLeft = result.size();
    const std::size_t done = ::iconv(converter, &from, &fromLeft, &to, &toLeft);
    ::iconv_close(converter);
    if (done == static_cast<std::size_t>(-1)) {
      throw ImportFailure{ImportStatus::kUsage,
                          "the " + what + " " + quoted(text) +
                              " holds a character that Shift_JIS (code page 932) does not have"};
    }
    result.resize(result.size() - toLeft);
    return result;
  }

  bool utf8_ = false;
};

// The first bytes of a Shift_JIS name that fit the field, never half a character.
std::string userNameField(std::string name, std::ostream& err) {
  std::size_t keep = 0;
  while (keep < name.size()) {
    const auto lead = static_cast<unsigned char>(name[keep]);
    const std::size_t size =
        (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    if (keep + size > kUserNameFieldSize) break;
    keep += size;
  }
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
      loaded = loadPicture(options.input, LoadRequest{options.fit, options.background});
    } catch (const LoadFailure& failure) {
      throw ImportFailure{ImportStatus::kCannotRead, failure.text};
    }
    for (const std::string& note : loaded.notes) err << "veldrin-import: note: " << note << '\n';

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
