#include "driver/run.h"

#include <optional>

#include "core/messages.h"
#include "driver/command_line.h"
#include "encoder/encoder.h"
#include "mag/mag_writer.h"
#include "platform/files.h"
#include "tiff/image_data.h"
#include "tiff/tiff_head.h"

namespace veldrin {
namespace {

// The user name when neither environment entry exists, as Shift_JIS bytes for the field.
const std::string& defaultUserName() {
  static const std::string name = toShiftJis(">謎<");
  return name;
}

// x read origin to a multiple of 4, truncating toward zero, with its one correction line.
void correctReadOrigin(ConversionSettings& settings, Console& console) {
  if (settings.readOriginX % 4 == 0) return;
  console.print("Ｘ軸オフセットが４の倍数ではありません(%d)。", settings.readOriginX);
  settings.readOriginX = settings.readOriginX / 4 * 4;
  console.print("%dに修正しました。\n", settings.readOriginX);
}

// The conversion proper, once the TIFF input stream stands at the image data.
ExitStatus convert(Run& run, InputFile& tiff, OutputFile& mag, Console& console) {
  run.store = allocateImageStore(run.image);
  ImageData data(tiff, run.image);
  const MagSections sections = encodeImage(data, run.image, console, run.store, run.header);
  writeMagSignature(mag, run.fields, console);
  writeMagImage(mag, run.fields, run.image, run.palette, sections, run.header);
  releaseImageStore(run.store);
  // Both are closed even when the first close fails; one result for both.
  const bool tiffClosed = tiff.close();
  const bool magClosed = mag.close();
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
  if (settings.userName) return false;
  for (const char* name : {"USER", "USER "}) {
    if (const auto value = lookupEnvironment(environment, name)) {
      const auto word = readWord(*value);
      settings.userName = word ? std::string(*word) : std::string();
      return false;
    }
  }
  settings.userName = defaultUserName();
  return true;
}

MagFields makeMagFields(const ConversionSettings& settings, Console& console) {
  const std::string& name = settings.userName.value();
  if (name.size() > kUserNameFieldSize) {
    console.print("　ユーザー名が長すぎるので，先頭の１８文字を使用します。\n");
  }
  MagFields fields;
  fields.readOriginX = settings.readOriginX;
  fields.readOriginY = settings.readOriginY;
  fields.userName = userNameFieldOf(name);
  fields.comment = settings.comment;
  return fields;
}

ExitStatus runConverter(const std::vector<std::string>& arguments, const Environment& environment,
                        Console& console) {
  printBanner(console);
  Run run;
  std::optional<InputFile> tiff;
  std::optional<OutputFile> mag;
  try {
    const CommandLine line = parseCommandLine(arguments, run.settings);
    if (line.usage) {
      printUsage(console);
      return ExitStatus::kUsageOrData;
    }
    if (line.names.empty()) throw Failure(Message::kNoTiffName);
    const FileNames files = buildFileNames(line.names);
    correctReadOrigin(run.settings, console);

    tiff = InputFile::open(files.tiff);
    if (!tiff) throw Failure(Message::kTiffOpen);
    // Creating the MAG file empties it: never when it is the TIFF file itself.
    const auto magIdentity = identityOfPath(files.mag);
    if (files.tiff == files.mag || (magIdentity && magIdentity == tiff->identity())) {
      throw Failure(Message::kSameFile);
    }
    mag = OutputFile::create(files.mag);
    if (!mag) throw Failure(Message::kMagOpen);

    const bool defaultName = settleUserName(environment, run.settings);
    console.print("　ファイル名　：　%s\n", files.mag.c_str());
    if (defaultName) {
      console.print("　ユーザー名　：　>謎<\n");  // a fixed text: readable in either encoding
    } else {
      console.print("　ユーザー名　：　%s\n", run.settings.userName->c_str());
    }
    console.print("　コメント　　：　%s\n", run.settings.comment.value_or("").c_str());
    run.fields = makeMagFields(run.settings, console);

    readTiffHead(*tiff, run.settings.detailListing, console, run.image, run.palette);
    console.print("　画面サイズ　：  %d - %d\n", run.image.width(), run.image.height);
    if (!tiff->seek(static_cast<std::uint64_t>(run.image.stripOffset))) {
      throw Failure(Message::kTiffUnreadable);
    }
    return convert(run, *tiff, *mag, console);
  } catch (const Failure& failure) {
    failure.print(console);
    return failure.status();
  }
}

}  // namespace veldrin
