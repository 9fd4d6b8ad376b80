#include "mag/mag_writer.h"

#include <algorithm>
#include <string>

#include "driver/messages.h"

namespace veldrin {
namespace {

constexpr char kSignature[] = "MAKI02  ZOLT ";
constexpr std::size_t kSignatureSize = sizeof(kSignature) - 1;
constexpr int kTerminator = 0x1A;

std::size_t even(std::size_t n) { return n + n % 2; }

// One block write; a failure reports the code of this write.
void writeBlock(OutputStream& mag, const void* from, std::size_t count, Message failure) {
  if (count != 0 && mag.write(from, count) != count) throw Failure(failure);
}

void writeChar(OutputStream& mag, int byte, Message failure) {
  if (mag.putChar(byte) == -1) throw Failure(failure);
}

// The bytes that hold flag A: one bit per raw flag byte, the last byte possibly incomplete.
std::size_t flagABytes(const ImageInfo& info) {
  const auto width = static_cast<std::size_t>(std::max(info.paddedWidth, 0));
  const auto height = static_cast<std::size_t>(std::max(info.height, 0));
  const std::size_t flagBytes = height * (width / 4);
  return flagBytes / 8 + (flagBytes % 8 != 0 ? 1 : 0);
}

// What sets the two colour depths apart on file.
struct Depth {
  std::uint8_t screenMode;
  std::size_t paletteEntries;
  std::uint32_t flagAOffset;
  std::int32_t ownWidth;  // pixels, for xEnd
};

void completeHeader(const ConversionSettings& settings, const ImageInfo& info,
                    std::size_t flagASection, const Depth& depth, MagHeader& header) {
  header.headerTop = 0;
  header.machineType = 0;
  header.machineFlags = 0;
  header.screenMode = depth.screenMode;
  // The coordinates are 16-bit values on file and wrap as they would there; unsigned
  // arithmetic keeps those low 16 bits whatever origin the command line gave.
  const auto x = static_cast<std::uint32_t>(settings.readOriginX);
  const auto y = static_cast<std::uint32_t>(settings.readOriginY);
  header.xStart = static_cast<std::uint16_t>(x);
  header.yStart = static_cast<std::uint16_t>(y);
  header.xEnd = static_cast<std::uint16_t>(x + static_cast<std::uint32_t>(depth.ownWidth) - 1);
  header.yEnd = static_cast<std::uint16_t>(y + static_cast<std::uint32_t>(info.height) - 1);
  header.flagAOffset = depth.flagAOffset;
  header.flagBOffset = static_cast<std::uint32_t>(depth.flagAOffset + flagASection);
  header.pixelDataOffset = header.flagBOffset + static_cast<std::uint32_t>(even(header.flagBSize));
}

void writeImage(OutputStream& mag, const ConversionSettings& settings, const ImageInfo& info,
                const Depth& depth, const Palette& palette, ImageStore& store, MagHeader& header) {
  const std::size_t flagASize = flagABytes(info);
  const std::size_t flagASection = even(flagASize);
  completeHeader(settings, info, flagASection, depth, header);

  const std::array<unsigned char, 32> headerBytes = header.toBytes();
  writeBlock(mag, headerBytes.data(), headerBytes.size(), Message::kWrite5);

  // One character write per byte, so that a failure names the component it met; the
  // stream buffers them.
  for (std::size_t i = 0; i < depth.paletteEntries; ++i) {
    const PaletteEntry& entry = palette[i];
    writeChar(mag, entry.green & 0xFF, Message::kWrite6_1);
    writeChar(mag, entry.red & 0xFF, Message::kWrite6_2);
    writeChar(mag, entry.blue & 0xFF, Message::kWrite6_3);
  }

  // The buffer has two bytes more than flag A can fill, so the zero after an odd count fits.
  if (flagASize % 2 != 0) store.flagA[flagASize] = 0;
  writeBlock(mag, store.flagA.data(), flagASection, Message::kWrite7);

  // An odd count ends in the byte behind the packed bytes, 0 where no pass wrote one.
  writeBlock(mag, store.flagB.data(), even(header.flagBSize), Message::kWrite8);

  // Chunks that lie side by side in memory (all of one block) go out as one write: the same
  // bytes, without passing each through the stream's buffer.
  for (std::size_t i = 0; i <= store.chunkIndex; ++i) {
    const unsigned char* const start = store.chunkStart[i];
    std::size_t size = chunkBytes(store, i);
    while (i < store.chunkIndex && start + size == store.chunkStart[i + 1])
      size += chunkBytes(store, ++i);
    writeBlock(mag, start, size, Message::kWrite9_1);
  }
}

}  // namespace

void writeMagSignature(OutputStream& mag, const ConversionSettings& settings, Console& console) {
  console.print("ＭＡＧファイルを生成しています。\n");
  writeBlock(mag, kSignature, kSignatureSize, Message::kWrite1);
  // The driver hands over the field ready; a shorter name is filled here all the same, so
  // the file never takes bytes from beyond the name.
  std::string field = settings.userName.substr(0, kUserNameFieldSize);
  field.resize(kUserNameFieldSize, ' ');
  writeBlock(mag, field.data(), field.size(), Message::kWrite2);
  const std::size_t commentLength = std::min(settings.commentLength, settings.comment.size());
  if (commentLength != 0) {
    writeBlock(mag, " ", 1, Message::kWrite3_1);
    writeBlock(mag, settings.comment.data(), commentLength, Message::kWrite3_2);
  }
  writeChar(mag, kTerminator, Message::kWrite4);
}

void writeMagImage(OutputStream& mag, const ConversionSettings& settings, const ImageInfo& info,
                   const Palette& palette, ImageStore& store, MagHeader& header) {
  writeImage(mag, settings, info, Depth{kScreenMode256, palette.size(), kFlagAOffset, info.width()},
             palette, store, header);
}

void writeMagImage16(OutputStream& mag, const ConversionSettings& settings, const ImageInfo& info,
                     std::int32_t pixelWidth, const Palette& palette, ImageStore& store,
                     MagHeader& header) {
  writeImage(mag, settings, info, Depth{kScreenMode16, 16, kFlagAOffset16, pixelWidth}, palette,
             store, header);
}

}  // namespace veldrin
