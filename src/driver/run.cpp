#include "driver/run.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "convert/mag_texts.h"
#include "core/messages.h"
#include "core/signatures.h"
#include "driver/command_line.h"
#include "driver/conversion.h"
#include "driver/explanation.h"
#include "mag/mag_writer.h"
#include "platform/cp932.h"
#include "platform/files.h"

namespace veldrin {
namespace {

// x read origin to a multiple of 4, truncating toward zero, with its one correction line.
void correctReadOrigin(ConversionSettings& settings, Console& console) {
  const int settled = settledOriginX(settings.readOriginX, ColourDepth::k256);
  if (settled == settings.readOriginX) return;
  console.print("Ｘ軸オフセットが４の倍数ではありません(%d)。", settings.readOriginX);
  settings.readOriginX = settled;
  console.print("%dに修正しました。\n", settings.readOriginX);
}

// A user's text as it goes into the MAG file, and as the console shows it.
struct UserText {
  std::string file;
  std::string shown;
};

// From a UTF-8 locale, a text that is UTF-8 throughout and has a code page 932 form for every
// character goes into the file in that form, as the machines that read MAG files show it;
// a UTF-8 console still shows it as typed. Anything else goes in byte for byte.
UserText forTheFile(const std::string& text, bool utf8Locale, const Console& console) {
  if (!utf8Locale) return {text, text};
  std::optional<std::string> converted = utf8ToCp932(text);
  if (!converted) return {text, text};
  std::string shown = console.encoding() == ConsoleEncoding::kUtf8 ? text : *converted;
  return {std::move(*converted), std::move(shown)};
}

// A MAG name that holds a picture already is a slip: writing would destroy the picture.
void refusePictureAtMagName(const std::string& lead) {
  const PictureKind kind = pictureKindOf(lead);
  const std::string name(pictureKindName(kind));
  switch (kind) {
    case PictureKind::kTiff:
      throw Failure(Message::kMagIsTiff);
    case PictureKind::kBigTiff:
      throw Failure(Message::kMagIsTiff).because("is a BigTIFF picture, not a MAG file");
    case PictureKind::kPng:
    case PictureKind::kJpeg:
    case PictureKind::kGif:
    case PictureKind::kBmp:
    case PictureKind::kWebp:
    case PictureKind::kHeif:
    case PictureKind::kNetpbm:
      throw Failure(Message::kMagIsPicture).because("is a " + name + " picture, not a MAG file");
    case PictureKind::kMag:
    case PictureKind::kUnknown:
      return;
  }
}

// The whole conversion, then the end of the run: the memory released and both files closed,
// the second even when the first close fails, with one result for both.
ExitStatus convertAndClose(Run& run, InputFile& tiff, OutputFile& mag, Console& console) {
  convertTiff(tiff, mag, run, console);
  // The bands' memory takes about as long to give back as the MAG file takes to be put in
  // place: a thread of its own gives it back meanwhile.
  const auto release = [&run] {
    releaseImageStore(run.store);
    run.bands = BandOutput{};
  };
  std::thread releaser;
  if (run.bands.holdsBands()) {
    try {
      releaser = std::thread(release);
    } catch (const std::system_error&) {
      // No thread: this one gives it back below.
    }
  }
  if (!releaser.joinable()) release();
  const bool tiffClosed = tiff.close();
  const bool magClosed = mag.close();
  if (releaser.joinable()) releaser.join();
  return tiffClosed && magClosed ? ExitStatus::kSuccess : ExitStatus::kCloseFailed;
}

}  // namespace

void printBanner(Console& console) { console.print("TIFF to MAG file converter Ver 1.05\n"); }

void printUsage(Console& console) {
  console.print("使用法 : VELDRIN [options] TIFF-file [MAG-file]\n");
  console.print("options: -o[x,y] 　　　　= 読み込み基点座標  \n");
  console.print("         -uユーザー名　　　　　　　　　　　　\n");
  console.print("　　　　 -cコメント　　　　　　　　　　　　　\n");
  console.print("         -i              = 詳細情報表示\n");
}

bool settleUserName(const Environment& environment, ConversionSettings& settings) {
  if (!settings.userName) settings.userName = userNameFromEnvironment(environment);
  if (!settings.userName) {
    settings.userName = defaultUserName();
    return true;
  }
  // 0x1A ends the text part of a MAG file: inside the name it would end it early.
  std::replace(settings.userName->begin(), settings.userName->end(), '\x1A', ' ');
  return false;
}

MagFields makeMagFields(const ConversionSettings& settings, Console& console) {
  const std::string& name = settings.userName.value();
  if (name.size() > kUserNameFieldSize) {
    console.print("　ユーザー名が長すぎるので，先頭の１８文字を使用します。\n");
  }
  MagFields fields;
  fields.readOriginX = settings.readOriginX;
  fields.readOriginY = settings.readOriginY;
  fields.userName = fitUserName(name).field;
  fields.comment = settings.comment;
  return fields;
}

MagFields settleTexts(const std::string& magName, const Environment& environment,
                      ConversionSettings& settings, Console& console) {
  const bool defaultName = settleUserName(environment, settings);
  const bool utf8Locale = localeIsUtf8(environment);
  console.print("　ファイル名　：　%s\n", magName.c_str());
  if (defaultName) {
    console.print("　ユーザー名　：　>謎<\n");  // a fixed text: readable in either encoding
  } else {
    UserText name = forTheFile(*settings.userName, utf8Locale, console);
    settings.userName = std::move(name.file);
    console.print("　ユーザー名　：　%s\n", name.shown.c_str());
  }
  UserText comment = forTheFile(settings.comment.value_or(""), utf8Locale, console);
  if (settings.comment) settings.comment = std::move(comment.file);
  console.print("　コメント　　：　%s\n", comment.shown.c_str());
  return makeMagFields(settings, console);
}

ExitStatus runConverter(const std::vector<std::string>& arguments, const Environment& environment,
                        Console& console, std::string* explanation) {
  printBanner(console);
  Run run;
  std::optional<FileNames> names;
  std::optional<InputFile> tiff;
  std::optional<OutputFile> mag;
  int systemError = 0;
  try {
    const CommandLine line = parseCommandLine(arguments, run.settings);
    if (line.usage) {
      printUsage(console);
      return ExitStatus::kWriteFailed;
    }
    if (line.names.empty()) throw Failure(Message::kNoTiffName);
    FileNames& files = names.emplace(buildFileNames(line.names));
    // Of two names, a folder takes the MAG file named after the TIFF file, and a device,
    // FIFO or socket is used as it is, without an extension.
    if (line.names.size() == 2) {
      const std::string& second = line.names[1];
      if (endsLikeAFolder(second) || (extensionDot(second) == 0 && isFolder(second))) {
        files.mag = magNameInFolder(second, files.tiff);
      }
      if (isSpecialFile(line.names[0])) files.tiff = line.names[0];
      if (isSpecialFile(line.names[1])) files.mag = line.names[1];
    }
    correctReadOrigin(run.settings, console);

    InputFile::OpenFailure openFailure{};
    tiff = InputFile::open(files.tiff, &openFailure);
    if (!tiff) {
      systemError = errno;
      // A FIFO or a socket cannot be positioned, which the reader needs.
      throw Failure(openFailure == InputFile::OpenFailure::kNotPositionable
                        ? Message::kTiffUnreadable
                        : Message::kTiffOpen);
    }
    // Writing the MAG file replaces it: never when it is the TIFF file itself.
    const auto magIdentity = identityOfPath(files.mag);
    if (files.tiff == files.mag || (magIdentity && magIdentity == tiff->identity())) {
      throw Failure(Message::kSameFile);
    }
    // Nor when it is another picture, as with "a.tif b.tif" or a mistyped option.
    if (const auto lead = leadingBytesOf(files.mag, 12)) refusePictureAtMagName(*lead);
    mag = OutputFile::create(files.mag);
    if (!mag) {
      systemError = errno;
      throw Failure(Message::kMagOpen);
    }
    // Console text never goes into the MAG file, whatever standard output is.
    if (const auto identity = mag->identity()) console.keepAwayFrom(*identity);

    run.fields = settleTexts(files.mag, environment, run.settings, console);
    return convertAndClose(run, *tiff, *mag, console);
  } catch (const Failure& failure) {
    failure.print(console);
    if (explanation != nullptr) {
      if (mag && mag->error() != 0) systemError = mag->error();
      *explanation = explainFailure(failure, {names ? &*names : nullptr, systemError});
    }
    return failure.status();
  }
}

}  // namespace veldrin
