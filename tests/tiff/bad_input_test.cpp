// Bad input, case by case. Each case runs twice: in-process through the reader, the image
// data, the encoder and the writer as the driver sequences them, and end to end through the
// program. Each ends with its one message and exit status within a time bound; a complete
// run decodes to the image data; after a failure the MAG file is empty; either way the TIFF
// file keeps every byte and no file but the MAG file appears beside it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mag/mag_decoder.h"
#include "support/mag_conversion.h"
#include "support/program_run.h"
#include "support/tiff_builder.h"
#include "support/tiff_reading.h"

namespace veldrin::test {
namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Far more than any of these small files needs, even under the sanitizers: a case that
// takes longer hangs or does work out of all proportion to its bytes.
constexpr auto kTimeBound = std::chrono::seconds(2);

// How a run must end: its message (UTF-8; empty for a complete conversion) and exit status.
struct Ending {
  std::string_view message;
  int status;
};

constexpr Ending kConverts{"", 0};
constexpr Ending kEndedEarly{"ＴＩＦＦファイルが途中で終りました。\n", 4};
// The same text, from the encoder: the image data end before the last line.
constexpr Ending kDataEndedEarly{"ＴＩＦＦファイルが途中で終りました。\n", 1};
constexpr Ending kNoImageData{"画像データ部がありません。\n", 4};
constexpr Ending kPaletteForm{"残念ながらこのパレット形式は表示できません。\n", 4};
constexpr Ending kTooWide{"このファイルは横幅が大きすぎます。\n", 4};
constexpr Ending kOddWidth{"申し訳有りませんが，横幅が偶数でないため対応できません。\n", 4};
constexpr Ending kTooTall{"このファイルは縦幅が大きすぎます。\n", 4};
constexpr Ending kCompression{"圧縮はサポートしていません。\n", 4};

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

Bytes slice(const Bytes& file, std::size_t from, std::size_t count) {
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from),
               file.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes joined(const Bytes& first, const Bytes& second) {
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  return both;
}

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The in-process run. A complete conversion must decode to `pixels` when the case names
// them, else to the image data a second reader finds where ImageInfo points, and to the
// palette the reader built. Returns the MAG file.
Bytes checkInProcess(const Bytes& file, const Ending& want, const std::optional<Bytes>& pixels,
                     Clock::duration bound = kTimeBound) {
  const Clock::time_point start = Clock::now();
  const MagConversion run = convertTiffToMag(file);
  EXPECT_LT(Clock::now() - start, bound) << "in-process";
  if (!want.message.empty()) {
    EXPECT_TRUE(run.failure.has_value()) << "converted, but must fail";
    if (run.failure) {
      EXPECT_EQ(static_cast<int>(messageText(*run.failure).status), want.status);
    }
    EXPECT_TRUE(endsWith(run.console, consoleBytes(want.message)));
    EXPECT_TRUE(run.file.empty()) << "bytes written before the encoding was complete";
    return run.file;
  }
  EXPECT_FALSE(run.failure.has_value()) << "fails: " << run.console;
  if (run.failure) return run.file;
  const auto decoded = decodeMag(run.file);
  if (const auto* damage = std::get_if<std::string>(&decoded)) {
    ADD_FAILURE() << "the MAG file does not decode: " << *damage;
    return run.file;
  }
  const DecodedMag& mag = std::get<DecodedMag>(decoded);
  const std::size_t count =
      static_cast<std::size_t>(run.info.width()) * static_cast<std::size_t>(run.info.height);
  EXPECT_EQ(mag.width, run.info.width());
  EXPECT_EQ(mag.height, run.info.height);
  EXPECT_EQ(mag.pixels, pixels ? *pixels : readImageData(file, run.info, count));
  for (std::size_t i = 0; i < run.palette.size(); ++i) {
    const PaletteEntry& entry = run.palette[i];
    EXPECT_EQ(mag.palette[i][0], entry.red) << "palette entry " << i;
    EXPECT_EQ(mag.palette[i][1], entry.green) << "palette entry " << i;
    EXPECT_EQ(mag.palette[i][2], entry.blue) << "palette entry " << i;
  }
  return run.file;
}

// The run of the program on the file as pic.tif. A complete run writes what the in-process
// run wrote (the same user name, no comment, origin 0).
void checkEndToEnd(const Bytes& file, const Ending& want, const Bytes& inProcessMag) {
  const ScratchDirectory directory;
  const std::string tiff = asText(file);
  directory.write("pic.tif", tiff);
  const Clock::time_point start = Clock::now();
  const ProgramOutcome outcome = runVeldrin(directory, {"pic"}, {"USER=tester"});
  EXPECT_LT(Clock::now() - start, kTimeBound) << "end to end";
  EXPECT_EQ(outcome.status, want.status);
  EXPECT_EQ(outcome.errors, "");
  EXPECT_EQ(directory.read("pic.tif"), tiff) << "the TIFF file was changed";
  if (want.message.empty()) {
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.mag", "pic.tif"}));
    if (directory.exists("pic.mag")) {
      EXPECT_EQ(directory.read("pic.mag"), asText(inProcessMag));
    }
  } else {
    EXPECT_TRUE(endsWith(outcome.output, consoleBytes(want.message)));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.tif"}))
        << "a failed run leaves no MAG file";
  }
}

void checkCase(const Bytes& file, const Ending& want, const std::optional<Bytes>& pixels = {}) {
  const Bytes mag = checkInProcess(file, want, pixels);
  checkEndToEnd(file, want, mag);
}

void put16(Bytes& file, std::size_t at, std::uint32_t value) {
  file[at] = static_cast<unsigned char>(value & 0xFF);
  file[at + 1] = static_cast<unsigned char>(value >> 8 & 0xFF);
}

void put32(Bytes& file, std::size_t at, std::uint32_t value) {
  put16(file, at, value & 0xFFFF);
  put16(file, at + 2, value >> 16);
}

std::vector<std::uint16_t> colourMapValues() {
  std::vector<std::uint16_t> map(768);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint16_t>(i * 331);
  return map;
}

Bytes numbered(std::size_t count, unsigned first) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(first + 7 * i);
  return bytes;
}

// A small valid little-endian file: 8 × 4 in two strips of 16 bytes, both tables and the
// colour map out of line, the strips last, so that the file ends with the image data:
//
//   8     directory, 9 entries (in the order of EntryIndex)
//   122   strip positions, 130 strip lengths, 138 colour map (1536 bytes)
//   1674  strip 0, 1690 strip 1, 1706 the end
struct BaseFile {
  Bytes bytes;
  Bytes pixels;  ///< the 32 bytes of both strips
  std::uint32_t directory = 0;
  std::uint32_t offsetsTable = 0;
  std::uint32_t colourMap = 0;
  std::uint32_t firstStrip = 0;
};

enum EntryIndex : std::size_t {
  kWidthEntry,
  kLengthEntry,
  kBitsEntry,
  kCompressionEntry,
  kPhotometricEntry,
  kOffsetsEntry,
  kRowsEntry,
  kByteCountsEntry,
  kColourMapEntry,
};

BaseFile baseFile() {
  BaseFile base;
  base.pixels = numbered(32, 3);
  TiffBuilder builder;
  const auto offsets = builder.block(Bytes(8));
  const auto counts = builder.block(builder.words32({16, 16}));
  const auto map = builder.block(builder.words16(colourMapValues()));
  const auto strip0 = builder.block(slice(base.pixels, 0, 16));
  const auto strip1 = builder.block(slice(base.pixels, 16, 16));
  builder.entry(256, kTiffShort, 1, 8)
      .entry(257, kTiffShort, 1, 4)
      .entry(258, kTiffShort, 1, 8)
      .entry(259, kTiffShort, 1, 1)
      .entry(262, kTiffShort, 1, 3)
      .entry(273, kTiffLong, 2, offsets)
      .entry(278, kTiffShort, 1, 2)
      .entry(279, kTiffLong, 2, counts)
      .entry(320, kTiffShort, 768, map);
  builder.blockAt(builder.positionOf(offsets),
                  builder.words32({builder.positionOf(strip0), builder.positionOf(strip1)}));
  base.bytes = builder.build();
  base.directory = builder.directoryPosition();
  base.offsetsTable = builder.positionOf(offsets);
  base.colourMap = builder.positionOf(map);
  base.firstStrip = builder.positionOf(strip0);
  if (base.bytes.size() != builder.positionOf(strip1) + 16u) {
    throw std::logic_error("the strips must end the base file");
  }
  return base;
}

// Where a field lies in the base file, and its width in bytes.
struct Field {
  std::size_t at;
  int bytes;
};

enum class Part : std::size_t { kType = 2, kCount = 4, kValue = 8 };

Field entryField(const BaseFile& base, EntryIndex entry, Part part) {
  return {base.directory + 2 + 12 * entry + static_cast<std::size_t>(part),
          part == Part::kType ? 2 : 4};
}

TEST(BadInput, EveryDirectoryFieldAtZeroOneItsLargestValueAndPastTheEnd) {
  const BaseFile base = baseFile();
  const auto size = static_cast<std::uint32_t>(base.bytes.size());
  const Field directoryPosition{4, 4};
  const Field entryCount{base.directory, 2};
  const auto type = [&](EntryIndex e) { return entryField(base, e, Part::kType); };
  const auto count = [&](EntryIndex e) { return entryField(base, e, Part::kCount); };
  const auto value = [&](EntryIndex e) { return entryField(base, e, Part::kValue); };
  // The entries whose value is one number: their type and count are never looked at.
  const auto singleValued = [&](Part part) {
    std::vector<Field> fields;
    for (const EntryIndex e : {kWidthEntry, kLengthEntry, kBitsEntry, kCompressionEntry,
                               kPhotometricEntry, kRowsEntry}) {
      fields.push_back(entryField(base, e, part));
    }
    return fields;
  };
  const Bytes fromTheTable = slice(base.bytes, base.offsetsTable, 32);

  struct Case {
    const char* name;
    std::vector<Field> fields;
    std::uint32_t value;  // written to every field, cut to its width
    Ending ending;
    std::optional<Bytes> pixels = {};
  };
  const Case cases[] = {
      {"directory at 0: the mark as a count", {directoryPosition}, 0, kEndedEarly},
      {"directory at 1", {directoryPosition}, 1, kEndedEarly},
      {"directory at 2^32 - 1", {directoryPosition}, 0xFFFFFFFF, kEndedEarly},
      {"directory just past the end", {directoryPosition}, size, kEndedEarly},
      {"entry count 0", {entryCount}, 0, kNoImageData},
      {"entry count 1: ImageWidth only", {entryCount}, 1, kNoImageData},
      {"entry count 0xFFFF, negative", {entryCount}, 0xFFFF, kNoImageData},
      {"entries running just past the end",
       {entryCount},
       (size - base.directory - 2) / 12 + 1,
       kEndedEarly},

      {"types of the single-valued entries 0", singleValued(Part::kType), 0, kConverts},
      {"types of the single-valued entries 1", singleValued(Part::kType), 1, kConverts},
      {"types of the single-valued entries 0xFFFF", singleValued(Part::kType), 0xFFFF, kConverts},
      {"StripOffsets type 0", {type(kOffsetsEntry)}, 0, kNoImageData},
      {"StripOffsets type 1", {type(kOffsetsEntry)}, 1, kNoImageData},
      {"StripOffsets type 0xFFFF", {type(kOffsetsEntry)}, 0xFFFF, kNoImageData},
      {"StripByteCounts type 0: lengths from RowsPerStrip",
       {type(kByteCountsEntry)},
       0,
       kConverts,
       base.pixels},
      {"StripByteCounts type 1", {type(kByteCountsEntry)}, 1, kConverts, base.pixels},
      {"StripByteCounts type 0xFFFF", {type(kByteCountsEntry)}, 0xFFFF, kConverts, base.pixels},
      {"ColorMap type 0", {type(kColourMapEntry)}, 0, kPaletteForm},
      {"ColorMap type 1", {type(kColourMapEntry)}, 1, kPaletteForm},
      {"ColorMap type 0xFFFF", {type(kColourMapEntry)}, 0xFFFF, kPaletteForm},

      {"counts of the single-valued entries 0", singleValued(Part::kCount), 0, kConverts},
      {"counts of the single-valued entries 1", singleValued(Part::kCount), 1, kConverts},
      {"counts of the single-valued entries 2^32 - 1", singleValued(Part::kCount), 0xFFFFFFFF,
       kConverts},
      {"StripOffsets count 0: one run from the table's position",
       {count(kOffsetsEntry)},
       0,
       kConverts,
       fromTheTable},
      {"StripOffsets count 1: one run from the table's position",
       {count(kOffsetsEntry)},
       1,
       kConverts,
       fromTheTable},
      {"StripOffsets count 3: lengths from RowsPerStrip",
       {count(kOffsetsEntry)},
       3,
       kConverts,
       base.pixels},
      {"StripOffsets count 2^32 - 1", {count(kOffsetsEntry)}, 0xFFFFFFFF, kEndedEarly},
      {"strip positions running just past the end",
       {count(kOffsetsEntry)},
       (size - base.offsetsTable) / 4 + 1,
       kEndedEarly},
      {"StripByteCounts count 0", {count(kByteCountsEntry)}, 0, kConverts, base.pixels},
      {"StripByteCounts count 1", {count(kByteCountsEntry)}, 1, kConverts, base.pixels},
      {"StripByteCounts count 2^32 - 1",
       {count(kByteCountsEntry)},
       0xFFFFFFFF,
       kConverts,
       base.pixels},
      {"ColorMap count 0", {count(kColourMapEntry)}, 0, kPaletteForm},
      {"ColorMap count 1", {count(kColourMapEntry)}, 1, kPaletteForm},
      {"ColorMap count 2^32 - 1", {count(kColourMapEntry)}, 0xFFFFFFFF, kPaletteForm},

      {"width 0: no column, no image data", {value(kWidthEntry)}, 0, kNoImageData},
      {"width 1", {value(kWidthEntry)}, 1, kOddWidth},
      {"width 2, padded to 4", {value(kWidthEntry)}, 2, kConverts, slice(base.pixels, 0, 8)},
      {"width 2048: the strips hold less", {value(kWidthEntry)}, 2048, kDataEndedEarly},
      {"width 2050", {value(kWidthEntry)}, 2050, kTooWide},
      {"width 0xFFFF", {value(kWidthEntry)}, 0xFFFFFFFF, kTooWide},
      {"length 0: no line, no image data", {value(kLengthEntry)}, 0, kNoImageData},
      {"length 1", {value(kLengthEntry)}, 1, kConverts, slice(base.pixels, 0, 8)},
      {"length 0xFFFF: the strips hold less", {value(kLengthEntry)}, 0xFFFFFFFF, kDataEndedEarly},
      {"bits 0",
       {value(kBitsEntry)},
       0,
       {"このＴＩＦＦファイルは２５６色ではありません(bits=0)。\n", 4}},
      {"bits 1",
       {value(kBitsEntry)},
       1,
       {"このＴＩＦＦファイルは２５６色ではありません(bits=1)。\n", 4}},
      {"bits 0xFFFF",
       {value(kBitsEntry)},
       0xFFFFFFFF,
       {"このＴＩＦＦファイルは２５６色ではありません(bits=-1)。\n", 4}},
      {"compression 0", {value(kCompressionEntry)}, 0, kConverts, base.pixels},
      {"compression 0xFFFF", {value(kCompressionEntry)}, 0xFFFFFFFF, kCompression},
      {"photometric 0 beside a colour map", {value(kPhotometricEntry)}, 0, kConverts},
      {"photometric 0xFFFF", {value(kPhotometricEntry)}, 0xFFFFFFFF, kConverts},
      {"RowsPerStrip 0 beside the lengths", {value(kRowsEntry)}, 0, kConverts, base.pixels},
      {"RowsPerStrip 0xFFFF beside the lengths",
       {value(kRowsEntry)},
       0xFFFFFFFF,
       kConverts,
       base.pixels},

      {"strip positions at 0: the first strip lies far out",
       {value(kOffsetsEntry)},
       0,
       kDataEndedEarly},
      {"strip positions at 1", {value(kOffsetsEntry)}, 1, kDataEndedEarly},
      {"strip positions at 2^32 - 1", {value(kOffsetsEntry)}, 0xFFFFFFFF, kEndedEarly},
      {"strip positions just past the end", {value(kOffsetsEntry)}, size, kEndedEarly},
      {"strip positions one byte short at the end", {value(kOffsetsEntry)}, size - 7, kEndedEarly},
      {"strip positions the last 8 bytes: pixels as positions",
       {value(kOffsetsEntry)},
       size - 8,
       kDataEndedEarly},
      {"strip lengths at 0: the first strip runs on",
       {value(kByteCountsEntry)},
       0,
       kConverts,
       base.pixels},
      {"strip lengths at 2^32 - 1", {value(kByteCountsEntry)}, 0xFFFFFFFF, kEndedEarly},
      {"strip lengths just past the end", {value(kByteCountsEntry)}, size, kEndedEarly},
      {"strip lengths one byte short at the end", {value(kByteCountsEntry)}, size - 7, kEndedEarly},
      {"strip lengths the last 8 bytes",
       {value(kByteCountsEntry)},
       size - 8,
       kConverts,
       base.pixels},
      {"colour map at 0: none", {value(kColourMapEntry)}, 0, kConverts, base.pixels},
      {"colour map at 1", {value(kColourMapEntry)}, 1, kConverts, base.pixels},
      {"colour map at 2^32 - 1", {value(kColourMapEntry)}, 0xFFFFFFFF, kEndedEarly},
      {"colour map just past the end", {value(kColourMapEntry)}, size, kEndedEarly},
      {"colour map one byte short at the end", {value(kColourMapEntry)}, size - 1535, kEndedEarly},
      {"colour map the last 1536 bytes",
       {value(kColourMapEntry)},
       size - 1536,
       kConverts,
       base.pixels},
  };
  {
    SCOPED_TRACE("the base file as it is");
    checkCase(base.bytes, kConverts, base.pixels);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = base.bytes;
    for (const Field& field : c.fields) {
      if (field.bytes == 2) {
        put16(file, field.at, c.value & 0xFFFF);
      } else {
        put32(file, field.at, c.value);
      }
    }
    checkCase(file, c.ending, c.pixels);
  }
}

// Hand-laid files whose parts share bytes: the reader takes each part where the file says.
TEST(BadInput, DirectoriesTablesAndColourMapsThatOverlap) {
  // The directory at 4 takes its count (4) from the header's own directory position; its
  // first entry (tag 0) overlaps the header too.
  const auto overlappingHeader = [](TiffOrder order) {
    TiffBuilder builder(order);
    const Bytes entries = [&] {
      TiffBuilder rest(order);
      rest.entry(256, kTiffShort, 1, 8).entry(257, kTiffShort, 1, 2).entry(273, kTiffLong, 1, 100);
      const Bytes built = rest.build();
      return slice(built, 10, 36);  // the three entries after the count
    }();
    builder.blockAt(18, entries);
    builder.blockAt(100, numbered(16, 50));
    return builder.headerDirectoryOffset(4).build();
  };
  const auto builtWith = [](const std::function<void(TiffBuilder&)>& change) {
    TiffBuilder builder;
    builder.image(8, 4, numbered(32, 1)).minimumSize(2048);
    change(builder);
    return builder.build();
  };
  // With the directory at 8: its first entry is ImageWidth (256, SHORT), its value 8.
  const Bytes colourMapOnDirectory =
      builtWith([](TiffBuilder& b) { b.entryField32(320, kTiffShort, 768, 8); });
  const Bytes stripsOnDirectory = builtWith([](TiffBuilder& b) { b.entry(273, kTiffLong, 1, 8); });

  struct Case {
    const char* name;
    Bytes file;
    Ending ending;
    std::optional<Bytes> pixels = {};
  };
  const Case cases[] = {
      {"directory across the header's directory position", overlappingHeader(TiffOrder::kLittle),
       kConverts, numbered(16, 50)},
      {"the same, big-endian: the count reads 0", overlappingHeader(TiffOrder::kBig), kNoImageData},
      {"directory at 0, little-endian",
       builtWith([](TiffBuilder& b) { b.headerDirectoryOffset(0); }), kEndedEarly},
      {"directory at 0, big-endian",
       [] {
         TiffBuilder builder(TiffOrder::kBig);
         builder.image(8, 4, numbered(32, 1)).headerDirectoryOffset(0);
         return builder.build();
       }(),
       kEndedEarly},
      {"colour map over the directory", colourMapOnDirectory, kConverts, numbered(32, 1)},
      {"strip positions in the directory's first entry: a strip far out",
       builtWith([](TiffBuilder& b) {
         b.entryField32(273, kTiffLong, 2, 10).entry(278, kTiffShort, 1, 2);
       }),
       kDataEndedEarly},
      {"strip lengths in the directory's first entry: the first strip runs on",
       builtWith([](TiffBuilder& b) {
         b.entryField32(273, kTiffLong, 2, 2000).entryField32(279, kTiffLong, 2, 10);
         b.blockAt(1900, numbered(64, 9));
         b.blockAt(2000, TiffBuilder().words32({1900, 1950}));
       }),
       kConverts, numbered(32, 9)},
      {"image data on the directory", stripsOnDirectory, kConverts,
       slice(stripsOnDirectory, 8, 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checkCase(c.file, c.ending, c.pixels);
  }
  // The palette is the high bytes of the directory and what follows it, plane by plane.
  const MagConversion run = convertTiffToMag(colourMapOnDirectory);
  ASSERT_FALSE(run.failure);
  for (std::size_t n = 0; n < 256; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(run.palette[n].red, colourMapOnDirectory[8 + 2 * n + 1]);
    EXPECT_EQ(run.palette[n].green, colourMapOnDirectory[8 + 512 + 2 * n + 1]);
    EXPECT_EQ(run.palette[n].blue, colourMapOnDirectory[8 + 1024 + 2 * n + 1]);
  }
}

// An 8 × 4 picture from strips that the tables place anywhere, over three blocks of 16
// bytes A, B and C that follow each other at the end of the file.
TEST(BadInput, StripsThatOverlapOrRunPastTheEnd) {
  struct Layout {
    Bytes file;
    std::uint32_t a = 0;
    std::uint32_t size = 0;
  };
  using Tables = std::function<void(TiffBuilder&, std::uint32_t a, std::uint32_t size)>;
  const auto stripFile = [](const Tables& tables) {
    TiffBuilder builder;
    builder.entry(256, kTiffShort, 1, 8).entry(257, kTiffShort, 1, 4);
    // The blocks' places do not depend on the tables, which the builder puts before them.
    constexpr std::uint32_t kA = 1024;
    builder.blockAt(kA, numbered(48, 1));
    tables(builder, kA, kA + 48);
    return Layout{builder.build(), kA, kA + 48};
  };
  const Layout plain = stripFile([](TiffBuilder&, std::uint32_t, std::uint32_t) {});
  const Bytes blockA = slice(plain.file, plain.a, 16);
  const Bytes blockB = slice(plain.file, plain.a + 16, 16);
  const Bytes blockC = slice(plain.file, plain.a + 32, 16);
  const Bytes halfOn = slice(plain.file, plain.a + 8, 16);  // the second half of A, half of B

  struct Case {
    const char* name;
    Tables tables;
    Ending ending;
    std::optional<Bytes> pixels = {};
  };
  const Case cases[] = {
      {"two strips at one place",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at, at}).longs(279, {16, 16});
       },
       kConverts, joined(blockA, blockA)},
      {"strips overlapping by half",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at, at + 8}).longs(279, {16, 16});
       },
       kConverts, joined(blockA, halfOn)},
      {"a strip of no bytes between two",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at, at + 16, at + 32}).longs(279, {16, 0, 16});
       },
       kConverts, joined(blockA, blockC)},
      {"strips longer than the picture needs",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at + 16, at}).longs(279, {1000, 1000});
       },
       kConverts, joined(blockB, blockC)},
      {"lengths of 2^32 - 1",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at, at}).longs(279, {0xFFFFFFFF, 0xFFFFFFFF});
       },
       kConverts, joined(blockA, blockB)},
      {"a thousand strips of two bytes over the same two bytes",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.shorts(273, std::vector<std::uint16_t>(16, static_cast<std::uint16_t>(at)))
             .shorts(279, std::vector<std::uint16_t>(16, 2));
       },
       kConverts,
       [&] {
         Bytes repeated;
         for (int i = 0; i < 16; ++i)
           repeated.insert(repeated.end(), blockA.begin(), blockA.begin() + 2);
         return repeated;
       }()},
      {"strips that hold less than the picture",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at, at + 16}).longs(279, {16, 8});
       },
       kDataEndedEarly},
      {"the last strip running past the end",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t size) {
         t.longs(273, {at, size - 8}).longs(279, {16, 16});
       },
       kDataEndedEarly},
      {"a strip wholly past the end",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t size) {
         t.longs(273, {at, size + 100}).longs(279, {16, 16});
       },
       kDataEndedEarly},
      {"the first strip past the end",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t size) {
         t.longs(273, {size, at}).longs(279, {16, 16});
       },
       kDataEndedEarly},
      {"a strip at 2^32 - 1",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at, 0xFFFFFFFF}).longs(279, {16, 16});
       },
       kDataEndedEarly},
      {"RowsPerStrip 0: the last strip holds every line",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at, at + 16}).entry(278, kTiffShort, 1, 0);
       },
       kConverts, joined(blockB, blockC)},
      {"RowsPerStrip 1 with two strips: the last holds the three lines left",
       [](TiffBuilder& t, std::uint32_t at, std::uint32_t) {
         t.longs(273, {at + 8, at + 16}).entry(278, kTiffShort, 1, 1);
       },
       kConverts, joined(slice(halfOn, 0, 8), joined(blockB, slice(blockC, 0, 8)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout = stripFile(c.tables);
    ASSERT_EQ(layout.file.size(), layout.size) << "the blocks must end the file";
    checkCase(layout.file, c.ending, c.pixels);
  }
}

// Widths and lengths at and past their limits, with a file that holds 32 bytes of image
// data: nothing may be allocated or looped over beyond what the limits admit.
TEST(BadInput, HugeWidthAndLengthCombinations) {
  struct Case {
    const char* name;
    std::uint16_t widthType;
    std::uint32_t width;
    std::uint16_t lengthType;
    std::uint32_t length;
    Ending ending;
    bool lengthFirst = false;
  };
  const Case cases[] = {
      {"2048 × 65535", kTiffShort, 2048, kTiffShort, 65535, kDataEndedEarly},
      {"2046 × 65535", kTiffShort, 2046, kTiffShort, 65535, kDataEndedEarly},
      {"0 × 65535: no column", kTiffShort, 0, kTiffShort, 65535, kNoImageData},
      {"2048 × 0: no line", kTiffShort, 2048, kTiffShort, 0, kNoImageData},
      {"2050 × 65535", kTiffShort, 2050, kTiffShort, 65535, kTooWide},
      {"2^31 × 1", kTiffLong, 0x80000000, kTiffShort, 1, kTooWide},
      {"8 × 2^31", kTiffShort, 8, kTiffLong, 0x80000000, kTooTall},
      {"2^32 - 1 × 2^32 - 1: the width is met first", kTiffLong, 0xFFFFFFFF, kTiffLong, 0xFFFFFFFF,
       kTooWide},
      {"the length met first", kTiffLong, 0xFFFFFFFF, kTiffLong, 0xFFFFFFFF, kTooTall, true},
      {"2048 × 65536", kTiffShort, 2048, kTiffLong, 65536, kTooTall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder builder;
    if (c.lengthFirst) builder.entry(257, c.lengthType, 1, c.length);
    builder.entry(256, c.widthType, 1, c.width);
    if (!c.lengthFirst) builder.entry(257, c.lengthType, 1, c.length);
    builder.entry(273, kTiffLong, 1, builder.block(numbered(32, 1)));
    checkCase(builder.build(), c.ending,
              c.ending.status == 0 ? std::optional<Bytes>(Bytes{}) : std::nullopt);
  }
}

// The largest picture the reader admits, 2048 × 65535, held whole by a file of half a
// megabyte: 65535 strips over the same line. Its work grows with its 134 million pixels,
// not with the file, so it has a bound of its own (ample under the sanitizers, where it
// takes some seconds); the program runs it the same way as the other cases.
TEST(BadInput, TheLargestPictureFromRepeatedStripsConverts) {
  constexpr std::uint32_t kLines = 65535;
  TiffBuilder builder;
  const auto line = builder.block(numbered(2048, 5));
  const auto positions = builder.block(Bytes(4 * kLines));
  const auto lengths = builder.block(builder.words32(std::vector<std::uint32_t>(kLines, 2048)));
  builder.entry(256, kTiffShort, 1, 2048)
      .entry(257, kTiffShort, 1, kLines)
      .entry(273, kTiffLong, kLines, positions)
      .entry(279, kTiffLong, kLines, lengths);
  builder.blockAt(builder.positionOf(positions),
                  builder.words32(std::vector<std::uint32_t>(kLines, builder.positionOf(line))));
  const Bytes file = builder.build();
  Bytes pixels;
  pixels.reserve(std::size_t{2048} * kLines);
  const Bytes one = numbered(2048, 5);
  for (std::uint32_t y = 0; y < kLines; ++y) pixels.insert(pixels.end(), one.begin(), one.end());
  checkInProcess(file, kConverts, pixels, std::chrono::seconds(60));
}

// Every length of a small file, cut from its end: refused while the head, the directory,
// a table or the colour map is cut; ended early in the encoder (status 1) while only image
// data are missing; converted, to the very same MAG file, once nothing is missing.
TEST(BadInput, AFileCutAtAnyLengthEndsAsTheBytesLeftAllow) {
  const BaseFile base = baseFile();
  const Bytes whole = convertTiffToMag(base.bytes).file;
  ASSERT_FALSE(whole.empty());
  const std::size_t size = base.bytes.size();
  const auto endingAt = [&](std::size_t length) {
    if (length < base.firstStrip) return kEndedEarly;  // the colour map ends at the strips
    return length < size ? kDataEndedEarly : kConverts;
  };
  for (std::size_t length = 0; length <= size; ++length) {
    SCOPED_TRACE(length);
    const Bytes cut = slice(base.bytes, 0, length);
    const Ending want = endingAt(length);
    const MagConversion run = convertTiffToMag(cut);
    if (want.message.empty()) {
      ASSERT_FALSE(run.failure);
      EXPECT_EQ(run.file, whole);
    } else {
      ASSERT_TRUE(run.failure);
      EXPECT_EQ(static_cast<int>(messageText(*run.failure).status), want.status);
      EXPECT_TRUE(endsWith(run.console, consoleBytes(want.message)));
      EXPECT_TRUE(run.file.empty());
    }
  }
  // End to end at every boundary and at lengths in between.
  std::vector<std::size_t> lengths = {
      0,        1,   8, 9, base.directory + 2u, 1023, 1024, base.firstStrip - 1u, base.firstStrip,
      size - 1, size};
  for (std::size_t length = 64; length < size; length += 160) lengths.push_back(length);
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const Bytes cut = slice(base.bytes, 0, length);
    checkEndToEnd(cut, endingAt(length), whole);
  }
}

}  // namespace
}  // namespace veldrin::test
