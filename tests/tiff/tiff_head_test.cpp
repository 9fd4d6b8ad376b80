/*
 * Checks what readHead() makes of the start of a TIFF file: the facts it collects in ImageInfo,
 * the message it refuses a file with, and the listing it writes on the way. TiffBuilder lays out
 * small files, often with one field, entry or position changed, and the results are compared with
 * values worked out by hand. The cases pin an order: the byte-order mark and the length of the
 * head before the listing, faults of single entries during the walk, missing entries after it,
 * then the bits test. Further tests cover directories outside the first 1024 bytes and streams
 * that cannot seek.
 */
#include "tiff/tiff_head.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "support/tiff_builder.h"
#include "support/tiff_reading.h"

namespace veldrin::test {
namespace {

std::vector<unsigned char> pixels(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  return bytes;
}

// A small valid image, 8 × 2 in one strip, padded to 1024 bytes.
TiffBuilder plainImage(TiffOrder order = TiffOrder::kLittle) {
  TiffBuilder builder(order);
  builder.image(8, 2, pixels(16));
  return builder;
}

// One listing line, its columns spelled out independently of the reader's own tables.
std::string entryLine(const char* name, const char* type, int count, unsigned value) {
  char line[96];
  // With the newline a line takes 26 + 10 + 1 + 4 + 1 + 8 + 1 = 51 characters, as the names and
  // values used here fit their columns, so the buffer cuts nothing off. The value is in
  // hexadecimal: width 2049 is listed as 801.
  std::snprintf(line, sizeof line, "%-26s%-10s %4d %8X\n", name, type, count, value);
  return line;
}

struct Refusal {
  const char* name;
  std::function<std::vector<unsigned char>()> file;
  Message message;
  std::string output;  // UTF-8: the listing lines before the message, and the message
};

// messageText() is given only the message, so a text with a number from the file in it, such as
// bits=4, is spelled out in its case instead.
std::string with(const std::string& listing, Message message) {
  return listing + messageText(message).text;
}

TEST(TiffHead, RefusesEachFaultWithItsMessageAfterTheLinesBeforeIt) {
  const std::string width8 = entryLine("ImageWidth", "SHORT", 1, 8);
  const std::string length2 = entryLine("ImageLength", "SHORT", 1, 2);
  // A fault found during the walk leaves the lines up to and including the faulty entry; one found
  // before the walk leaves none, and one found after it leaves them all. The 1023-byte file shows
  // that the first 1024 bytes must be there even when the picture needs fewer.
  const Refusal cases[] = {
      {"shorter than the head", [] { return plainImage().minimumSize(0).build(); },
       Message::kTiffEndedEarly, with("", Message::kTiffEndedEarly)},
      {"one byte short of the head", [] { return plainImage().minimumSize(1023).build(); },
       Message::kTiffEndedEarly, with("", Message::kTiffEndedEarly)},
      {"mark IM", [] { return plainImage().mark('I', 'M').build(); }, Message::kByteOrder,
       with("", Message::kByteOrder)},
      {"mark MI", [] { return plainImage().mark('M', 'I').build(); }, Message::kByteOrder,
       with("", Message::kByteOrder)},
      {"mark ii", [] { return plainImage().mark('i', 'i').build(); }, Message::kByteOrder,
       with("", Message::kByteOrder)},
      {"width 2049, later entries unlisted",
       [] {
         // 2049 is odd as well as too wide, and the width limit must win. The ImageLength entry is
         // missing from the expected output because the walk stops at the fault.
         return TiffBuilder()
             .entry(254, kTiffLong, 1, 0)
             .entry(256, kTiffShort, 1, 2049)
             .entry(257, kTiffShort, 1, 2)
             .build();
       },
       Message::kTooWide,
       with(entryLine("NewSubfileType", "LONG", 1, 0) + entryLine("ImageWidth", "SHORT", 1, 0x801),
            Message::kTooWide)},
      {"width with the top bit set is too wide, not odd",
       [] { return TiffBuilder().entry(256, kTiffLong, 1, 0xFFFFFFFF).build(); }, Message::kTooWide,
       with(entryLine("ImageWidth", "LONG", 1, 0xFFFFFFFF), Message::kTooWide)},
      {"odd width 641",
       [] {
         return TiffBuilder().entry(256, kTiffShort, 1, 641).entry(257, kTiffShort, 1, 2).build();
       },
       Message::kOddWidth, with(entryLine("ImageWidth", "SHORT", 1, 641), Message::kOddWidth)},
      {"height 65536",
       [] {
         return TiffBuilder().entry(256, kTiffShort, 1, 8).entry(257, kTiffLong, 1, 65536).build();
       },
       Message::kTooTall,
       with(width8 + entryLine("ImageLength", "LONG", 1, 65536), Message::kTooTall)},
      {"compression 5",
       [] {
         return TiffBuilder().entry(259, kTiffShort, 1, 5).entry(256, kTiffShort, 1, 8).build();
       },
       Message::kCompression, with(entryLine("Compression", "SHORT", 1, 5), Message::kCompression)},
      {"compression with the top bit set",
       [] { return TiffBuilder().entry(259, kTiffLong, 1, 0x80000000).build(); },
       Message::kCompression,
       with(entryLine("Compression", "LONG", 1, 0x80000000), Message::kCompression)},
      {"colour map of LONG values",
       [] {
         // A colour map needs 768 values, 256 for each of red, green and blue, and they must be of
         // type SHORT. Here the count is right and the type is wrong; in the next case it is the
         // other way round.
         return TiffBuilder().entry(256, kTiffShort, 1, 8).entry(320, kTiffLong, 768, 2000).build();
       },
       Message::kPaletteForm,
       with(width8 + entryLine("ColorMap", "LONG", 768, 2000), Message::kPaletteForm)},
      {"colour map of 256 values",
       [] { return TiffBuilder().entryField32(320, kTiffShort, 256, 0x12345).build(); },
       Message::kPaletteForm,
       with(entryLine("ColorMap", "SHORT", 256, 0x12345), Message::kPaletteForm)},
      {"no StripOffsets, all entries listed, before the bits test",
       [] {
         // The absence of StripOffsets shows only when the walk is over, so all three lines are
         // listed. One bit per sample would be refused too, but that test comes later.
         return TiffBuilder()
             .entry(256, kTiffShort, 1, 8)
             .entry(257, kTiffShort, 1, 2)
             .entry(258, kTiffShort, 1, 1)
             .build();
       },
       Message::kNoImageData,
       with(width8 + length2 + entryLine("BitPerSample", "SHORT", 1, 1), Message::kNoImageData)},
      {"no ImageWidth",
       [] {
         return TiffBuilder().entry(257, kTiffShort, 1, 2).entry(273, kTiffLong, 1, 8).build();
       },
       Message::kNoImageData,
       with(length2 + entryLine("StripOffset", "LONG", 1, 8), Message::kNoImageData)},
      {"no ImageLength, before the bits test",
       [] {
         return TiffBuilder()
             .entry(256, kTiffShort, 1, 8)
             .entry(258, kTiffShort, 1, 4)
             .entry(273, kTiffLong, 1, 8)
             .build();
       },
       Message::kNoImageData,
       with(width8 + entryLine("BitPerSample", "SHORT", 1, 4) +
                entryLine("StripOffset", "LONG", 1, 8),
            Message::kNoImageData)},
      {"entry count 0", [] { return plainImage().entryCount(0).build(); }, Message::kNoImageData,
       with("", Message::kNoImageData)},
      {"entry count with the top bit set", [] { return plainImage().entryCount(0x8006).build(); },
       Message::kNoImageData, with("", Message::kNoImageData)},
      {"4 bits per sample, no palette line",
       [] {
         return TiffBuilder()
             .entry(256, kTiffShort, 1, 8)
             .entry(257, kTiffShort, 1, 2)
             .entry(258, kTiffShort, 1, 4)
             .entry(273, kTiffLong, 1, 8)
             .build();
       },
       Message::kNot256Colours,
       width8 + length2 + entryLine("BitPerSample", "SHORT", 1, 4) +
           entryLine("StripOffset", "LONG", 1, 8) +
           "このＴＩＦＦファイルは２５６色ではありません(bits=4)。\n"},
      {"colour map the file ends inside",
       [] {
         // Without a BitsPerSample entry 8 is assumed, so the bits test passes and the colour map
         // is read. Its 768 SHORT values need 1536 bytes from 1000 on, up to 2536, which is past
         // the end. The line announcing the palette is written before that read fails.
         return TiffBuilder()
             .entry(256, kTiffShort, 1, 8)
             .entry(257, kTiffShort, 1, 2)
             .entry(273, kTiffLong, 1, 8)
             .entryField32(320, kTiffShort, 768, 1000)
             .build();
       },
       Message::kTiffEndedEarly,
       with(width8 + length2 + entryLine("StripOffset", "LONG", 1, 8) +
                entryLine("ColorMap", "SHORT", 768, 1000) + "２５６色パレットあり\n",
            Message::kTiffEndedEarly)},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> file = c.file();
    const HeadResult result = readHead(file, true);
    EXPECT_EQ(result.failure, c.message);
    // The expected text is UTF-8 while the output is in the console's encoding, so the expected
    // side is converted.
    EXPECT_EQ(result.output, consoleBytes(c.output));
  }
}

TEST(TiffHead, PadsWidthsToAMultipleOfFour) {
  struct Case {
    std::uint16_t type;
    std::uint32_t width;
    std::int32_t paddedWidth;  // -1: refused
    std::int32_t pad;
    std::optional<Message> failure;
  };
  // pad is the number of columns added to reach a multiple of 4; as odd widths are refused, it is
  // 0 or 2. The widest accepted width is 2048. The case 0x10000 + 640 guards against a LONG being
  // cut to 16 bits, which would turn it into an acceptable 640.
  const Case cases[] = {
      {kTiffShort, 640, 640, 0, {}},
      {kTiffShort, 642, 644, 2, {}},
      {kTiffShort, 2046, 2048, 2, {}},
      {kTiffShort, 2048, 2048, 0, {}},
      {kTiffLong, 2048, 2048, 0, {}},
      {kTiffShort, 0, -1, 0, Message::kNoImageData},  // no column: no image data either
      {kTiffShort, 2, 4, 2, {}},
      {kTiffLong, 1282, 1284, 2, {}},
      {kTiffShort, 641, -1, 0, Message::kOddWidth},
      {kTiffShort, 2049, -1, 0, Message::kTooWide},
      {kTiffShort, 2050, -1, 0, Message::kTooWide},
      {kTiffLong, 0x10000 + 640, -1, 0, Message::kTooWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TiffBuilder builder;
    builder.entry(256, c.type, 1, c.width).entry(257, kTiffShort, 1, 1).entry(273, kTiffLong, 1, 8);
    const std::vector<unsigned char> file = builder.build();
    const HeadResult result = readHead(file);
    EXPECT_EQ(result.failure, c.failure);
    if (c.failure) continue;
    EXPECT_EQ(result.info.paddedWidth, c.paddedWidth);
    EXPECT_EQ(result.info.pad, c.pad);
    // width() must give back the width before padding, 642 for a padded 644 with pad 2.
    EXPECT_EQ(result.info.width(), static_cast<std::int32_t>(c.width));
  }
}

TEST(TiffHead, EachWidthEntrySetsThePadAnew) {
  // A stale pad of 2 would cut two columns off a picture 640 wide.
  const std::vector<unsigned char> file = TiffBuilder()
                                              .entry(256, kTiffShort, 1, 642)
                                              .entry(256, kTiffShort, 1, 640)
                                              .entry(257, kTiffShort, 1, 1)
                                              .entry(273, kTiffLong, 1, 8)
                                              .build();
  const HeadResult result = readHead(file);
  ASSERT_FALSE(result.failure);
  EXPECT_EQ(result.info.paddedWidth, 640);
  EXPECT_EQ(result.info.pad, 0);
}

TEST(TiffHead, BigEndianFileGivesTheSameFactsAsLittleEndian) {
  const auto build = [](TiffOrder order) {
    TiffBuilder builder(order);
    builder.entry(256, kTiffShort, 1, 642)
        .entry(257, kTiffLong, 1, 300)
        .entry(258, kTiffShort, 1, 8)
        .entry(262, kTiffShort, 1, 3)
        .entry(273, kTiffLong, 1, 0x00012345)
        .entry(320, kTiffShort, 768, builder.block(std::vector<unsigned char>(1536, 0)));
    return builder.build();
  };
  const std::vector<unsigned char> little = build(TiffOrder::kLittle);
  const std::vector<unsigned char> big = build(TiffOrder::kBig);
  const HeadResult fromLittle = readHead(little);
  const HeadResult fromBig = readHead(big);
  ASSERT_FALSE(fromLittle.failure);
  ASSERT_FALSE(fromBig.failure);
  EXPECT_EQ(fromLittle.info.byteOrder, 0);
  EXPECT_EQ(fromBig.info.byteOrder, 1);
  for (const ImageInfo* info : {&fromLittle.info, &fromBig.info}) {
    EXPECT_EQ(info->directoryOffset, 8);
    EXPECT_EQ(info->stripOffset, 0x12345);
    // The header takes 8 bytes, the count 2, the six entries 12 each and the next-directory
    // position 4, so the colour map block starts right behind them at 86.
    EXPECT_EQ(info->colourMapOffset, 8 + 2 + 6 * 12 + 4);
    EXPECT_EQ(info->paddedWidth, 644);
    EXPECT_EQ(info->pad, 2);
    EXPECT_EQ(info->height, 300);
    EXPECT_EQ(info->bitsPerSample, 8);
    EXPECT_EQ(info->photometric, 3);
    EXPECT_TRUE(info->strips.empty());
  }
}

TEST(TiffHead, TakesTheseFilesAsTheyAre) {
  struct Case {
    const char* name;
    std::function<std::vector<unsigned char>()> file;
    std::function<void(const ImageInfo&)> check;
  };
  const Case cases[] = {
      {"version other than 42",
       [] {
         std::vector<unsigned char> file = plainImage().build();
         // Bytes 2 and 3 hold the version number, which is 42 in a regular TIFF.
         file[2] = file[3] = 0x7F;
         return file;
       },
       [](const ImageInfo& info) { EXPECT_EQ(info.paddedWidth, 8); }},
      {"no Compression, no BitsPerSample",
       [] {
         TiffBuilder builder;
         // TIFF's own default for BitsPerSample is 1, but this reader must take 8 when the entry
         // is absent.
         builder.entry(256, kTiffShort, 1, 4)
             .entry(257, kTiffShort, 1, 1)
             .entry(273, kTiffShort, 1, 8);
         return builder.build();
       },
       [](const ImageInfo& info) { EXPECT_EQ(info.bitsPerSample, 8); }},
      {"compression 0",
       [] {
         TiffBuilder builder = plainImage();
         builder.entry(259, kTiffShort, 1, 0);
         return builder.build();
       },
       [](const ImageInfo&) {}},
      {"height 65535 as LONG",
       [] {
         TiffBuilder builder;
         builder.entry(256, kTiffShort, 1, 4)
             .entry(257, kTiffLong, 1, 65535)
             .entry(273, kTiffLong, 1, 8);
         return builder.build();
       },
       [](const ImageInfo& info) { EXPECT_EQ(info.height, 65535); }},
      {"StripOffsets 0 and positions above 16 bits kept whole",
       [] {
         TiffBuilder builder;
         // A StripOffsets entry with the value 0 is still present, so this must not be confused
         // with the missing entry that is refused as kNoImageData.
         builder.entry(256, kTiffShort, 1, 4)
             .entry(257, kTiffShort, 1, 1)
             .entry(273, kTiffLong, 1, 0);
         return builder.build();
       },
       [](const ImageInfo& info) { EXPECT_EQ(info.stripOffset, 0); }},
      {"StripOffsets beyond 32767 and beyond 32 bits signed",
       [] {
         TiffBuilder builder;
         // 0xFFFF0000 would be negative in a signed 32-bit integer, and its low 16 bits are 0, so
         // either way of narrowing it would show.
         builder.entry(256, kTiffShort, 1, 4)
             .entry(257, kTiffShort, 1, 1)
             .entry(273, kTiffLong, 1, 0xFFFF0000);
         return builder.build();
       },
       [](const ImageInfo& info) { EXPECT_EQ(info.stripOffset, 0xFFFF0000); }},
      {"a later entry overrides an earlier one",
       [] {
         TiffBuilder builder;
         // The first BitsPerSample of 4 would get the file refused if the bits test ran during the
         // walk; it must see the final 8. Likewise 200 replaces 100 as the strip position.
         builder.entry(258, kTiffShort, 1, 4)
             .entry(273, kTiffLong, 1, 100)
             .entry(256, kTiffShort, 1, 4)
             .entry(257, kTiffShort, 1, 1)
             .entry(258, kTiffShort, 1, 8)
             .entry(273, kTiffLong, 1, 200);
         return builder.build();
       },
       [](const ImageInfo& info) {
         EXPECT_EQ(info.bitsPerSample, 8);
         EXPECT_EQ(info.stripOffset, 200);
       }},
      {"colour map position 0 is no colour map",
       [] {
         TiffBuilder builder = plainImage();
         // 768 SHORT values from position 0 would need 1536 bytes and this file has 1024, so an
         // attempt to read the map would get the file refused.
         builder.entry(320, kTiffShort, 768, 0);
         return builder.build();
       },
       [](const ImageInfo& info) { EXPECT_EQ(info.colourMapOffset, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> file = c.file();
    const HeadResult result = readHead(file);
    ASSERT_FALSE(result.failure) << result.output;
    c.check(result.info);
  }
}

// The directory lies past the head or across its end: it is read from the file.
TEST(TiffHead, ReadsADirectoryOutsideTheHeadFromTheFile) {
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> place;
  };
  // The head is bytes 0 to 1023. Seven entries make a directory of 2 + 7 * 12 = 86 bytes without
  // the next-directory position, so one at 1000 runs to 1085. At 1022 the count is the last thing
  // in the head, and at 1023 its two bytes lie on either side of the end.
  const Case cases[] = {
      {"after the image data", [](TiffBuilder& b) { b.directoryAtEnd(); }},
      {"across the end of the head", [](TiffBuilder& b) { b.directoryAt(1000); }},
      {"count in the head's last two bytes", [](TiffBuilder& b) { b.directoryAt(1022); }},
      {"count across the end of the head", [](TiffBuilder& b) { b.directoryAt(1023); }},
      {"wholly past the head", [](TiffBuilder& b) { b.directoryAt(5000); }},
  };
  for (const TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TiffBuilder builder(order);
      builder.image(40, 30, pixels(1200)).entry(262, kTiffShort, 1, 1);
      c.place(builder);
      const std::vector<unsigned char> file = builder.build();
      const HeadResult result = readHead(file, true);
      ASSERT_FALSE(result.failure) << result.output;
      EXPECT_EQ(result.info.directoryOffset, builder.directoryPosition());
      EXPECT_EQ(result.info.paddedWidth, 40);
      EXPECT_EQ(result.info.height, 30);
      EXPECT_EQ(result.info.stripOffset, builder.positionOf({0}));
      EXPECT_EQ(result.info.photometric, 1);
      const std::string firstLine = consoleBytes(entryLine("ImageWidth", "SHORT", 1, 40));
      EXPECT_EQ(result.output.substr(0, firstLine.size()), firstLine);
    }
  }
}

// The whole directory is read before the walk, so nothing is listed when it is cut.
TEST(TiffHead, RefusesADirectoryTheFileEndsInsideBeforeListingAnything) {
  struct Case {
    const char* name;
    std::size_t cutAfterDirectory;  // bytes of the directory left in the file
    std::uint32_t headerOffset;     // 0: the directory's own
  };
  // The directory of plainImage() takes 2 + 6 * 12 = 74 bytes up to the end of its last entry, and
  // the fifth case leaves 73 of them. The last case keeps the file whole and changes just the
  // offset in the header.
  const Case cases[] = {
      {"no byte of it", 0, 0},
      {"half its count", 1, 0},
      {"count only", 2, 0},
      {"inside the first entry", 2 + 5, 0},
      {"inside the last entry", 2 + 6 * 12 - 1, 0},
      {"offset far past the end", 0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder builder = plainImage();
    // 1100 is past the 1024-byte head, so even a file cut to 1100 bytes is long enough for the
    // head and fails only at the directory.
    builder.directoryAt(1100);
    if (c.headerOffset != 0) builder.headerDirectoryOffset(c.headerOffset);
    std::vector<unsigned char> file = builder.build();
    if (c.headerOffset == 0) file.resize(1100 + c.cutAfterDirectory);
    const HeadResult result = readHead(file, true);
    EXPECT_EQ(result.failure, Message::kTiffEndedEarly);
    EXPECT_EQ(result.output, messageBytes(Message::kTiffEndedEarly));
  }
  // The next-directory position is never needed, so a file may end right after the entries.
  TiffBuilder builder = plainImage();
  builder.directoryAt(1100);
  std::vector<unsigned char> file = builder.build();
  file.resize(1100 + 2 + 6 * 12);
  EXPECT_FALSE(readHead(file).failure);
}

TEST(TiffHead, WalksTheFirstDirectoryOnly) {
  const std::vector<unsigned char> badEntry = [] {
    // The 12 bytes of an entry with the odd width 641, taken from behind the 8-byte header and the
    // 2-byte count. A walk that reached them would refuse the file with kOddWidth.
    std::vector<unsigned char> built = TiffBuilder().entry(256, kTiffShort, 1, 641).build();
    return std::vector<unsigned char>(built.begin() + 10, built.begin() + 22);
  }();
  // After the 6 entries at 8 the next-directory position starts at 8 + 2 + 72 = 82.
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> change;
  };
  // In the first case the little-endian 1 puts the bytes 1 and 0 at 82 and 83, and the entry is
  // placed at 84, so together they look like a count of 1 with its entry. The second case points
  // to a complete directory at 600.
  const Case cases[] = {
      {"a further run of entries after a positive word",
       [&](TiffBuilder& b) { b.nextDirectory(1).blockAt(84, badEntry); }},
      {"a second directory at the next position",
       [&](TiffBuilder& b) {
         std::vector<unsigned char> directory = {1, 0};
         directory.insert(directory.end(), badEntry.begin(), badEntry.end());
         directory.insert(directory.end(), 4, 0);
         b.nextDirectory(600).blockAt(600, directory);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder builder = plainImage();
    c.change(builder);
    const std::vector<unsigned char> file = builder.build();
    const HeadResult result = readHead(file, true);
    EXPECT_FALSE(result.failure) << result.output;
    EXPECT_EQ(result.info.paddedWidth, 8);
  }
}

// A stream that cannot be positioned at all, as a pipe would be.
class UnseekableInput final : public InputStream {
 public:
  explicit UnseekableInput(std::span<const unsigned char> bytes) : memory_(bytes) {}
  // Reading onwards from the start still works, so the head can be had from this stream; only the
  // steps that need a seek fail.
  std::size_t read(void* into, std::size_t itemSize, std::size_t count) override {
    return memory_.read(into, itemSize, count);
  }
  bool seek(std::uint64_t) override { return false; }

 private:
  MemoryInput memory_;
};

TEST(TiffHead, ReportsAStreamThatCannotBePositioned) {
  struct Case {
    const char* name;
    std::function<std::vector<unsigned char>()> file;
    Message message;
  };
  // These files are not cut short; what fails is the positioning. The messages are therefore the
  // unreadable ones, not kTiffEndedEarly, and the colour map has one of its own.
  const Case cases[] = {
      {"directory past the head", [] { return plainImage().directoryAt(2000).build(); },
       Message::kTiffUnreadable},
      {"colour map",
       [] { return plainImage().colourMap(std::vector<std::uint16_t>(768, 0)).build(); },
       Message::kPaletteUnreadable},
      {"strip table",
       [] {
         TiffBuilder builder;
         builder.entry(256, kTiffShort, 1, 4)
             .entry(257, kTiffShort, 1, 3)
             .longs(273, {100, 200, 300})
             .longs(279, {4, 4, 4});
         return builder.build();
       },
       Message::kTiffUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> file = c.file();
    UnseekableInput stream(file);
    EXPECT_EQ(readHead(stream).failure, c.message);
  }
}

}  // namespace
}  // namespace veldrin::test
