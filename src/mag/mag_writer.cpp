#include "mag/mag_writer.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/messages.h"
#include "platform/cp932.h"

namespace veldrin {
namespace {

// The signature, the machine code and the blank behind it, in one write.
constexpr std::array<char, kUserNameFieldAt> kSignatureBlock = [] {
  std::array<char, kUserNameFieldAt> block{};
  std::size_t at = 0;
  for (const char c : kMagSignature) block[at++] = c;
  for (const char c : kMachineCode) block[at++] = c;
  block[at] = ' ';
  return block;
}();

// One block write; a failure reports the code of this write.
void writeBlock(OutputStream& mag, const void* from, std::size_t count, Message failure) {
  if (count != 0 && mag.write(from, count) != count) throw Failure(failure);
}

// Pieces in order. Pieces that lie side by side in memory go out as one write: the same
// bytes, without passing each through the stream's buffer; the stream takes all the writes
// at once.
void writePieces(OutputStream& mag, std::span<const std::span<const unsigned char>> pieces,
                 Message failure) {
  std::vector<std::span<const unsigned char>> runs;
  std::size_t total = 0;
  try {
    runs.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const unsigned char* const start = pieces[i].data();
      std::size_t size = pieces[i].size();
      while (i + 1 < pieces.size() && start + size == pieces[i + 1].data()) {
        size += pieces[++i].size();
      }
      if (size != 0) runs.emplace_back(start, size);
      total += size;
    }
  } catch (const std::bad_alloc&) {
    // No room to list them: one write at a time.
    for (const std::span<const unsigned char> piece : pieces) {
      writeBlock(mag, piece.data(), piece.size(), failure);
    }
    return;
  }
  if (mag.writeRuns(runs) != total) throw Failure(failure);
}

void writeChar(OutputStream& mag, int byte, Message failure) {
  if (mag.putChar(byte) == -1) throw Failure(failure);
}

// What sets the two colour depths apart on file.
struct Depth {
  std::uint8_t screenMode;
  std::size_t paletteEntries;
  std::uint32_t flagAOffset;
};

Depth depthOnFile(ColourDepth depth) {
  return depth == ColourDepth::k16 ? Depth{kScreenMode16, 16, kFlagAOffset16}
                                   : Depth{kScreenMode256, 256, kFlagAOffset};
}

void completeHeader(const MagFields& fields, const PictureGeometry& geometry,
                    const MagSections& sections, const Depth& depth, MagHeader& header) {
  header.headerTop = 0;
  header.machineType = 0;
  header.machineFlags = 0;
  header.screenMode = static_cast<std::uint8_t>(depth.screenMode |
                                                (fields.twoHundredLines ? kScreenMode200Lines : 0));
  // The coordinates are 16-bit values on file and wrap as they would there; unsigned
  // arithmetic keeps those low 16 bits whatever origin the command line gave.
  const auto x = static_cast<std::uint32_t>(fields.readOriginX);
  const auto y = static_cast<std::uint32_t>(fields.readOriginY);
  header.xStart = static_cast<std::uint16_t>(x);
  header.yStart = static_cast<std::uint16_t>(y);
  header.xEnd = static_cast<std::uint16_t>(x + static_cast<std::uint32_t>(geometry.width) - 1);
  header.yEnd = static_cast<std::uint16_t>(y + static_cast<std::uint32_t>(geometry.height) - 1);
  header.flagAOffset = depth.flagAOffset;
  header.flagBOffset = static_cast<std::uint32_t>(depth.flagAOffset + sections.flagA.size());
  header.pixelDataOffset =
      header.flagBOffset + static_cast<std::uint32_t>(sizeOfPieces(sections.flagB));
}

}  // namespace

std::size_t sizeOfPieces(std::span<const std::span<const unsigned char>> pieces) {
  std::size_t size = 0;
  for (const std::span<const unsigned char> piece : pieces) size += piece.size();
  return size;
}

UserNameField userNameFieldOf(std::string_view name) {
  UserNameField field;
  field.fill(' ');
  // The cut never falls inside a double-byte character: a blank takes its place.
  std::copy_n(name.begin(), shiftJisCut(name, field.size()), field.begin());
  return field;
}

void writeMagSignature(OutputStream& mag, const MagFields& fields, Console& console) {
  console.print("ＭＡＧファイルを生成しています。\n");
  writeBlock(mag, kSignatureBlock.data(), kSignatureBlock.size(), Message::kWrite1);
  writeBlock(mag, fields.userName.data(), fields.userName.size(), Message::kWrite2);
  if (fields.comment && !fields.comment->empty()) {
    writeBlock(mag, " ", 1, Message::kWrite3_1);
    writeBlock(mag, fields.comment->data(), fields.comment->size(), Message::kWrite3_2);
  }
  writeChar(mag, kMagTerminator, Message::kWrite4);
}

void writeMagImage(OutputStream& mag, const MagFields& fields, const PictureGeometry& geometry,
                   const Palette& palette, const MagSections& sections, MagHeader& header) {
  const Depth depth = depthOnFile(geometry.depth);
  completeHeader(fields, geometry, sections, depth, header);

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

  writeBlock(mag, sections.flagA.data(), sections.flagA.size(), Message::kWrite7);
  writePieces(mag, sections.flagB, Message::kWrite8);
  writePieces(mag, sections.pixelChunks, Message::kWrite9_1);
}

}  // namespace veldrin
