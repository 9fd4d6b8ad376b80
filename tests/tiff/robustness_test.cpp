// Malformed files: whatever the bytes, the reader ends in one Failure or takes the file,
// never reads out of bounds, and never asks for more memory than the file could fill.

#include <gtest/gtest.h>

#include <functional>

#include "support/tiff_builder.h"
#include "support/tiff_reading.h"

namespace veldrin::test {
namespace {

struct CutFile {
  std::vector<unsigned char> bytes;
  std::size_t neededEnd = 0;   // the reader needs every byte before this
  std::size_t firstStrip = 0;  // the three strips follow one another from here
};

// A 40 × 30 picture in three strips whose tables, like the colour map, lie out of line.
// With the directory first the strip data come last, so cuts fall in every part in turn.
CutFile threeStripFile(TiffOrder order, bool directoryFirst) {
  TiffBuilder builder(order);
  std::vector<std::uint16_t> map(768);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 85);
  const auto stripTable = builder.block(std::vector<unsigned char>(12));
  const auto lengthTable = builder.block(builder.words32({400, 400, 400}));
  const auto colourMap = builder.block(builder.words16(map));
  std::vector<TiffBuilder::Block> strips;
  for (int i = 0; i < 3; ++i) {
    strips.push_back(
        builder.block(std::vector<unsigned char>(400, static_cast<unsigned char>(i + 1))));
  }
  builder.entry(256, kTiffShort, 1, 40)
      .entry(257, kTiffShort, 1, 30)
      .entry(258, kTiffShort, 1, 8)
      .entry(273, kTiffLong, 3, stripTable)
      .entry(279, kTiffLong, 3, lengthTable)
      .entry(320, kTiffShort, 768, colourMap);
  if (!directoryFirst) builder.directoryAtEnd();
  // The strip table holds positions known only once the layout is settled.
  builder.blockAt(builder.positionOf(stripTable),
                  builder.words32({builder.positionOf(strips[0]), builder.positionOf(strips[1]),
                                   builder.positionOf(strips[2])}));
  CutFile file;
  file.bytes = builder.build();
  file.neededEnd = directoryFirst ? builder.positionOf(colourMap) + 1536u
                                  : builder.directoryPosition() + 2u + 6u * 12u;
  file.firstStrip = builder.positionOf(strips[0]);
  return file;
}

TEST(TiffRobustness, AFileCutAtAnyLengthIsRefusedUntilAllItsHeadIsThere) {
  for (const TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    for (const bool directoryFirst : {true, false}) {
      SCOPED_TRACE(directoryFirst ? "directory first" : "directory last");
      const CutFile whole = threeStripFile(order, directoryFirst);
      const HeadResult full = readHead(whole.bytes);
      ASSERT_FALSE(full.failure) << full.output;
      const std::string message = messageBytes(Message::kTiffEndedEarly);
      for (std::size_t length = 0; length <= whole.bytes.size(); ++length) {
        SCOPED_TRACE(length);
        const std::vector<unsigned char> cut(
            whole.bytes.begin(), whole.bytes.begin() + static_cast<std::ptrdiff_t>(length));
        const bool complete = length >= std::max<std::size_t>(whole.neededEnd, 1024);
        // The listing is looked at where it ends early; a complete head lists as the whole file.
        const HeadResult result = readHead(cut, !complete);
        if (complete) {
          ASSERT_FALSE(result.failure);
          EXPECT_EQ(result.info.strips.size(), 3u);
          // Cut strips are taken here; the encoder finds the image data ending early.
          const std::size_t stripBytes = length > whole.firstStrip ? length - whole.firstStrip : 0;
          EXPECT_EQ(readImageData(cut, result.info, 1200).size(),
                    std::min<std::size_t>(stripBytes, 1200));
        } else {
          ASSERT_EQ(result.failure, Message::kTiffEndedEarly);
          if (!directoryFirst || length < 1024) {
            EXPECT_EQ(result.output, message);  // nothing listed before a cut directory
          } else {
            EXPECT_EQ(result.output.substr(result.output.size() - message.size()), message);
          }
        }
      }
    }
  }
}

// Counts and positions that no real file has: one Failure each, or a file taken as it says.
TEST(TiffRobustness, CountsAndPositionsFarOutOfRangeEndInOneFailure) {
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> change;
    std::optional<Message> failure;
  };
  const Case cases[] = {
      {"directory at 2^32 - 1", [](TiffBuilder& b) { b.headerDirectoryOffset(0xFFFFFFFF); },
       Message::kTiffEndedEarly},
      {"directory count in the last byte", [](TiffBuilder& b) { b.headerDirectoryOffset(1023); },
       Message::kTiffEndedEarly},
      {"32767 entries", [](TiffBuilder& b) { b.entryCount(0x7FFF); }, Message::kTiffEndedEarly},
      {"2^32 - 1 strips from position 0",
       [](TiffBuilder& b) {
         b.entryField32(273, kTiffLong, 0xFFFFFFFF, 0).entry(278, kTiffShort, 1, 1);
       },
       Message::kTiffEndedEarly},
      {"2^30 LONG strips, whose bytes overflow 32 bits",
       [](TiffBuilder& b) {
         b.entryField32(273, kTiffLong, 0x40000000, 16).entry(278, kTiffShort, 1, 1);
       },
       Message::kTiffEndedEarly},
      {"strip table at 2^32 - 4",
       [](TiffBuilder& b) {
         b.entryField32(273, kTiffLong, 2, 0xFFFFFFFC).entry(278, kTiffShort, 1, 1);
       },
       Message::kTiffEndedEarly},
      {"2^32 - 1 lengths for 2 strips: lines per strip instead",
       [](TiffBuilder& b) {
         b.longs(273, {100, 200})
             .entryField32(279, kTiffLong, 0xFFFFFFFF, 0)
             .entry(278, kTiffShort, 1, 1);
       },
       {}},
      {"RowsPerStrip 0: strips of no bytes",
       [](TiffBuilder& b) {
         b.longs(273, {100, 200}).entry(278, kTiffShort, 1, 0);
       },
       {}},
      {"colour map at 2^32 - 1",
       [](TiffBuilder& b) { b.entryField32(320, kTiffShort, 768, 0xFFFFFFFF); },
       Message::kTiffEndedEarly},
      {"colour map whose end passes 2^32",
       [](TiffBuilder& b) { b.entryField32(320, kTiffShort, 768, 0xFFFFFC00); },
       Message::kTiffEndedEarly},
      {"colour map count 2^32 - 1",
       [](TiffBuilder& b) { b.entryField32(320, kTiffShort, 0xFFFFFFFF, 8); },
       Message::kPaletteForm},
      {"height 2^32 - 1", [](TiffBuilder& b) { b.entry(257, kTiffLong, 1, 0xFFFFFFFF); },
       Message::kTooTall},
      {"bits per sample 0xFFFF", [](TiffBuilder& b) { b.entry(258, kTiffShort, 1, 0xFFFF); },
       Message::kNot256Colours},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder builder;
    builder.image(8, 2, std::vector<unsigned char>(16, 1));
    c.change(builder);
    const std::vector<unsigned char> file = builder.build();
    const HeadResult result = readHead(file);
    EXPECT_EQ(result.failure, c.failure) << result.output;
  }
}

}  // namespace
}  // namespace veldrin::test
