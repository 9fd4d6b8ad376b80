#include "preview/preview.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "mag/mag_decoder.h"
#include "platform/files.h"
#include "preview/png_writer.h"

namespace veldrin {
namespace {

constexpr const char* kUsageText =
    "usage: veldrin-preview FILE.mag [OUT.png]\n"
    "Writes the picture of a MAG file of 256, 16 or 8 colours as a PNG file; a picture\n"
    "made for a 200-line screen gets every line twice. OUT.png defaults to FILE with its\n"
    "extension replaced by .png.\n";

// A failure of the run: carried from where it is met to runPreview, which prints it.
struct PreviewFailure {
  PreviewStatus status;
  std::string text;
};

struct Request {
  bool help = false;
  std::string magName;
  std::string pngName;
};

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The reason of the last failed system call, when the platform layer left one in errno.
std::string systemReason() {
  return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string();
}

Request parseArguments(const std::vector<std::string>& arguments) {
  Request request;
  std::vector<std::string> names;
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "-h" || argument == "--help")) {
      request.help = true;
      return request;
    } else if (options && !argument.empty() && argument[0] == '-') {
      throw PreviewFailure{PreviewStatus::kUsage, "unknown option " + quoted(argument)};
    } else {
      names.push_back(argument);
    }
  }
  if (names.empty()) throw PreviewFailure{PreviewStatus::kUsage, "no MAG file given"};
  if (names.size() > 2) throw PreviewFailure{PreviewStatus::kUsage, "too many file names"};
  request.magName = names[0];
  request.pngName = names.size() == 2 ? names[1] : defaultPngName(names[0]);
  return request;
}

struct MagFile {
  std::vector<unsigned char> bytes;
  std::optional<FileIdentity> identity;
};

MagFile readMagFile(const std::string& name) {
  const PreviewFailure tooLarge{PreviewStatus::kCannotRead,
                                quoted(name) + " is larger than 1 GiB, too large for a MAG file"};
  errno = 0;
  std::optional<InputFile> file = InputFile::open(name);
  if (!file) {
    std::error_code folder;
    const std::string reason =
        std::filesystem::is_directory(name, folder) ? ": it is a folder" : systemReason();
    throw PreviewFailure{PreviewStatus::kCannotRead, "cannot open " + quoted(name) + reason};
  }
  MagFile mag;
  mag.identity = file->identity();
  // The size of a plain file refuses a huge one before anything is read; devices and pipes
  // have none, and the limit on the bytes read holds for them.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(name, error);
  if (!error) {
    if (size > kMaxMagFileSize) throw tooLarge;
    // Room for the last piece's read too, so the buffer is never moved and doubled.
    mag.bytes.reserve(static_cast<std::size_t>(size) + kPiece);
  }
  for (;;) {
    const std::size_t done = mag.bytes.size();
    mag.bytes.resize(done + kPiece);
    const std::size_t got = file->read(mag.bytes.data() + done, 1, kPiece);
    mag.bytes.resize(done + got);
    if (mag.bytes.size() > kMaxMagFileSize) throw tooLarge;
    if (got < kPiece) break;
  }
  return mag;
}

DecodedMag decode(const std::string& name, std::span<const unsigned char> bytes) {
  std::variant<DecodedMag, std::string> decoded;
  try {
    decoded = decodeMag(bytes);
  } catch (const std::bad_alloc&) {
    throw PreviewFailure{PreviewStatus::kCannotRead, "not enough memory to decode " + quoted(name)};
  } catch (const std::exception& failure) {
    // The decoder reports damage as text; anything it throws is damage it did not foresee.
    throw PreviewFailure{PreviewStatus::kDamaged,
                         quoted(name) + " is damaged or not a MAG file: " + failure.what()};
  }
  if (const auto* reason = std::get_if<std::string>(&decoded)) {
    throw PreviewFailure{PreviewStatus::kDamaged,
                         quoted(name) + " is damaged or not a MAG file: " + *reason};
  }
  DecodedMag mag = std::get<DecodedMag>(std::move(decoded));
  // No converter writes an empty picture: its header's end coordinates are damaged.
  if (mag.width <= 0 || mag.height <= 0) {
    throw PreviewFailure{PreviewStatus::kDamaged,
                         quoted(name) + " is damaged or not a MAG file: the picture is empty (" +
                             std::to_string(mag.width) + " x " + std::to_string(mag.height) +
                             " pixels)"};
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

// Only a plain file is removed: a name that leads to a device or through a link is the
// user's, and was not made by this run.
void writePngFile(const std::string& name, const std::optional<FileIdentity>& magIdentity,
                  const DecodedMag& mag) {
  // Writing over the MAG file would lose it (a MAG file named *.png, or OUT naming it).
  const std::optional<FileIdentity> pngIdentity = identityOfPath(name);
  if (pngIdentity && pngIdentity == magIdentity) {
    throw PreviewFailure{PreviewStatus::kCannotWrite,
                         quoted(name) + " is the MAG file itself; name another file for the PNG"};
  }
  errno = 0;
  std::optional<OutputFile> file = OutputFile::create(name);
  if (!file) {
    throw PreviewFailure{PreviewStatus::kCannotWrite,
                         "cannot create " + quoted(name) + systemReason()};
  }
  const IndexedPicture picture{static_cast<std::uint32_t>(mag.width),
                               static_cast<std::uint32_t>(mag.height), mag.pixels, &mag.palette};
  const std::optional<std::string> reason = writeRgbPng(*file, picture);
  // The PNG file is put in place only when it is complete; otherwise an older one stays.
  if (reason) file->discard();
  const bool closed = !reason && file->close();
  if (reason || !closed) {
    throw PreviewFailure{PreviewStatus::kCannotWrite,
                         "cannot write " + quoted(name) + ": " +
                             (reason ? *reason : std::string("the file cannot be written"))};
  }
}

}  // namespace

std::string defaultPngName(const std::string& magName) {
  const std::size_t slash = magName.rfind('/');
  const std::size_t lastPart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = magName.rfind('.');
  if (dot != std::string::npos && dot > lastPart) return magName.substr(0, dot) + ".png";
  return magName + ".png";
}

PreviewStatus runPreview(const std::vector<std::string>& arguments, std::ostream& out,
                         std::ostream& err) {
  try {
    const Request request = parseArguments(arguments);
    if (request.help) {
      out << kUsageText;
      return PreviewStatus::kSuccess;
    }
    std::optional<DecodedMag> mag;
    std::optional<FileIdentity> magIdentity;
    {
      MagFile file;
      try {
        file = readMagFile(request.magName);
      } catch (const std::bad_alloc&) {
        throw PreviewFailure{PreviewStatus::kCannotRead,
                             "not enough memory to read " + quoted(request.magName)};
      }
      magIdentity = file.identity;
      mag = decode(request.magName, file.bytes);
    }  // the file's bytes are freed before the PNG is made
    if ((mag->header.screenMode & kScreenMode200Lines) != 0) doubleLines(*mag);
    writePngFile(request.pngName, magIdentity, *mag);
    out << "wrote " << quoted(request.pngName) << " (" << mag->width << " x " << mag->height
        << " pixels)\n";
    return PreviewStatus::kSuccess;
  } catch (const PreviewFailure& failure) {
    err << "veldrin-preview: " << failure.text << '\n';
    if (failure.status == PreviewStatus::kUsage) err << kUsageText;
    return failure.status;
  } catch (const std::bad_alloc&) {
    err << "veldrin-preview: not enough memory\n";
    return PreviewStatus::kCannotWrite;
  }
}

}  // namespace veldrin
