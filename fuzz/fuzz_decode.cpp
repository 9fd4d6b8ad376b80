// Fuzz target: the MAG decoder on raw bytes. It never crashes or reads outside the input;
// what it accepts converts back (encoder and writer) to a file that decodes to the same
// picture, palette, user name and comment, and gives a palette PNG whose indices libpng
// reads back as decoded, a --tiff file that veldrin's reader takes with the same pixels and
// palette, and --aspect lines that are the picture's own. What any file says about itself
// (--info, --json, veldrin's options) is always printable: JSON that parses, text without
// control characters.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <variant>

#include "driver/conversion.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_conversion.h"
#include "mag/mag_decoder.h"
#include "mag/mag_info.h"
#include "mag/mag_writer.h"
#include "platform/console.h"
#include "platform/files.h"
#include "preview/mag_picture.h"
#include "preview/mag_report.h"
#include "preview/png_writer.h"
#include "support/png_indices.h"
#include "tiff/image_data.h"
#include "tiff/tiff_head.h"
#include "tiff/tiff_writer.h"

namespace veldrin::fuzz {
namespace {

// The writer's fields that reproduce the decoded file's user name, comment and origin.
MagFields fieldsFor(const DecodedMag& mag) {
  MagFields fields;
  fields.userName = userNameFieldOf(mag.userName);
  fields.comment = mag.comment;
  fields.readOriginX = mag.header.xStart / 4 * 4;  // the driver's correction
  fields.readOriginY = mag.header.yStart;
  return fields;
}

// The picture as the TIFF reader would hand it over: even widths only, padded to 4.
std::optional<ImageInfo> infoFor(const DecodedMag& mag) {
  if (mag.width % 2 != 0 || mag.width + mag.width % 4 > 2048) return std::nullopt;
  ImageInfo info;
  info.byteOrder = 0;
  info.stripOffset = 0;
  info.pad = mag.width % 4;
  info.paddedWidth = mag.width + info.pad;
  info.height = mag.height;
  if (conversionBytes(info) > kMemoryBound) return std::nullopt;
  return info;
}

void checkReencoding(const DecodedMag& mag) {
  const std::optional<ImageInfo> info = infoFor(mag);
  if (!info) return;
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {mag.palette[i][0], mag.palette[i][1], mag.palette[i][2]};
  }
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  MemoryInput pixels(mag.pixels);
  MemoryOutput file;
  Run run;
  run.image = *info;
  run.palette = palette;
  run.fields = fieldsFor(mag);
  try {
    convertImage(pixels, file, run, console);
  } catch (const Failure&) {
    require(false, "a decoded picture does not convert back");
  }
  const auto again = decodeMag(file.bytes());
  const auto* back = std::get_if<DecodedMag>(&again);
  require(back != nullptr, "the converted-back file does not decode");
  require(back->width == mag.width && back->height == mag.height, "geometry differs");
  require(back->pixels == mag.pixels, "pixels differ after converting back");
  require(back->palette == mag.palette, "palette differs after converting back");
  // A field whose last byte leads a double-byte character is never written so: the writer
  // puts a blank there.
  const std::string field(run.fields.userName.begin(), run.fields.userName.end());
  require(back->userName == field, "user name differs from its field after converting back");
  require(field.substr(0, 17) == mag.userName.substr(0, 17), "user name changed beyond its cut");
  require(back->comment == mag.comment, "comment differs after converting back");
}

// The palette PNG of the picture as shown holds every index, as libpng reads it.
void checkIndexPng(DecodedMag mag) {
  if (mag.width <= 0 || mag.height <= 0) return;
  showAsOnScreen(mag);
  MemoryOutput png;
  require(!writeIndexPng(png, indexedPictureOf(mag), "veldrin-preview"),
          "a decoded picture gives no palette PNG");
  const test::PngIndices back = test::readPngIndices(png.bytes());
  require(back.ok, "libpng refuses the palette PNG");
  require(back.width == static_cast<std::uint32_t>(mag.width) &&
              back.height == static_cast<std::uint32_t>(mag.height),
          "the palette PNG has another size");
  require(back.indices == mag.pixels, "the palette PNG's indices differ from the decoded ones");
  require(back.palette.size() == static_cast<std::size_t>(mag.colours),
          "the palette PNG holds another number of entries");
  require(std::equal(back.palette.begin(), back.palette.end(), mag.palette.begin()),
          "the palette PNG's entries differ");
}

// The --tiff file: one that veldrin's reader takes, holding the picture's lines and palette.
void checkTiff(const VeldrinPicture& picture) {
  if (std::size_t{picture.width} * picture.height * 3 > kMemoryBound) return;
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
  }
  const std::vector<unsigned char> tiff = tiff::encodePaletteTiff(
      {picture.indices, picture.width, picture.height, &palette}, "veldrin-preview");
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  MemoryInput input(tiff);
  ImageInfo info;
  Palette read{};
  try {
    readTiffHead(input, false, console, info, read);
  } catch (const Failure&) {
    require(false, "veldrin refuses the --tiff file");
  }
  require(info.width() == static_cast<std::int32_t>(picture.width) &&
              info.height == static_cast<std::int32_t>(picture.height),
          "the --tiff file has another size");
  require(std::equal(read.begin(), read.end(), palette.begin(),
                     [](const PaletteEntry& a, const PaletteEntry& b) {
                       return a.red == b.red && a.green == b.green && a.blue == b.blue;
                     }),
          "the --tiff file's palette differs");
  require(readImageBytes(tiff, info) == picture.indices, "the --tiff file's pixels differ");
}

void checkVeldrinPicture(const DecodedMag& mag) {
  try {
    const VeldrinPicture picture = veldrinPictureOf(mag, "f.mag");
    require(picture.width % 2 == 0 && picture.width <= 2048, "a width veldrin does not take");
    require(picture.indices.size() == std::size_t{picture.width} * picture.height,
            "the picture for veldrin does not fill its size");
    checkTiff(picture);
  } catch (const Failure& failure) {
    require(failure.status() == ExitStatus::kRefused, "a refusal of another status");
  }
  const VeldrinOptions options = veldrinOptionsOf(mag.userName, mag.comment, mag.header);
  require(options.options.empty() != options.refused.empty(),
          "veldrin's options are neither given nor refused");
  require(std::none_of(options.options.begin(), options.options.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
          "a control character in veldrin's options");
}

// --aspect: every output line one of the picture's lines as shown, top to bottom.
void checkAspect(DecodedMag mag, std::span<const unsigned char> file) {
  if (mag.width <= 0 || mag.height <= 0 || mag.pixels.size() * 16 > kMemoryBound) return;
  const PixelAspect aspect{1u + file[0] % 4u, 1u + file[file.size() - 1] % 4u};
  const std::vector<std::uint8_t> stored = mag.pixels;
  const bool doubled = (mag.header.screenMode & kScreenMode200Lines) != 0;
  const std::uint64_t shown = std::uint64_t{static_cast<std::uint32_t>(mag.height)} << doubled;
  showAsOnScreen(mag, aspect);
  const std::uint64_t lines =
      std::max<std::uint64_t>(1, (2 * shown * aspect.height + aspect.width) / (2 * aspect.width));
  require(static_cast<std::uint64_t>(mag.height) == lines, "--aspect gives another height");
  const auto width = static_cast<std::size_t>(mag.width);
  std::size_t from = 0;
  for (std::size_t y = 0; y < lines; ++y) {
    const auto line = mag.pixels.begin() + static_cast<std::ptrdiff_t>(y * width);
    while (from < stored.size() / width &&
           !std::equal(line, line + static_cast<std::ptrdiff_t>(width),
                       stored.begin() + static_cast<std::ptrdiff_t>(from * width))) {
      ++from;
    }
    require(from < stored.size() / width, "an --aspect line that is no line of the picture");
  }
}

// What every file, damaged or not, says about itself.
void checkInfo(std::span<const unsigned char> file) {
  const MagInfo info = readMagInfo(file);
  const std::string text = infoText("f.mag", info);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte == '\n' || (byte >= 0x20 && byte != 0x7F), "a control character in --info");
  }
  const nlohmann::json json = nlohmann::json::parse(infoJson("f.mag", info), nullptr, false);
  require(!json.is_discarded(), "--json gives no JSON");
  require(json.contains("damage") && json["damage"].is_null() == !info.damage,
          "--json's damage differs from the info");
  const auto decoded = decodeMag(file);
  require(std::holds_alternative<DecodedMag>(decoded) == !info.damage,
          "the info and the decoder disagree on damage");
}

void checkDecoding(std::span<const unsigned char> file) {
  checkInfo(file);
  const auto decoded = decodeMag(file);
  const auto* mag = std::get_if<DecodedMag>(&decoded);
  if (mag == nullptr) return;
  require(mag->width >= 0 && mag->height >= 0, "negative geometry");
  require(mag->pixels.size() ==
              static_cast<std::size_t>(mag->width) * static_cast<std::size_t>(mag->height),
          "pixels do not fill width x height");
  require(mag->flagBBytesUsed <= mag->header.flagBSize &&
              mag->pixelDataBytesUsed <= mag->header.pixelDataSize,
          "used more bytes than a section holds");
  checkReencoding(*mag);
  checkIndexPng(*mag);
  checkVeldrinPicture(*mag);
  checkAspect(*mag, file);
}

}  // namespace
}  // namespace veldrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  veldrin::fuzz::checkDecoding({data, size});
  return 0;
}
