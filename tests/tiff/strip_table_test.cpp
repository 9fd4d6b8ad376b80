/*
 * Tests how the reader turns the StripOffsets, StripByteCounts and RowsPerStrip entries of a TIFF
 * into a list of strips, and that reading along this list gives the picture back. stripFile()
 * writes slices of one known picture at fixed positions and lets each case add its own tables,
 * which may contradict the slices or be cut off. readHead() then yields either a failure message
 * or the strip list, and readImageData() follows that list through the same file. Further tests
 * cover a single strip, the order of the refusals, and strips that hold too little.
 */
#include "tiff/strip_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "support/tiff_builder.h"
#include "support/tiff_reading.h"

namespace veldrin::test {
namespace {

// The pictures here are 6 × 5 (padded to 8, so a strip of rows holds 6 bytes per line), 30
// bytes stored as strips at fixed positions that run backwards through the file, so that
// the strips are only read in order when the table's order is followed.
constexpr std::uint32_t kWidth = 6;
constexpr std::uint32_t kHeight = 5;
// The cut-table cases put a table a few bytes before this size, so a change that makes the file
// longer would let those tables be read whole.
constexpr std::size_t kFileSize = 4000;

// Strip 0 is at 3000, strip 1 at 2900 and strip 2 at 2800. The steps of 100 exceed the 30 bytes of
// the whole picture, so strips do not overlap whatever the split.
std::uint32_t stripPosition(std::size_t index) {
  return static_cast<std::uint32_t>(3000 - 100 * index);
}

// The bytes run from 1 to 30 without repeating, so a missing, swapped or doubled run shows up in a
// comparison.
std::vector<unsigned char> picture() {
  std::vector<unsigned char> bytes(kWidth * kHeight);
  std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(1));
  return bytes;
}

using Tables = std::function<void(TiffBuilder&)>;

// A file with the picture split into strips of these sizes and the tables `tables` adds.
std::vector<unsigned char> stripFile(TiffOrder order, const std::vector<std::uint32_t>& split,
                                     const Tables& tables, std::uint16_t bits = 8) {
  TiffBuilder builder(order);
  builder.entry(256, kTiffShort, 1, kWidth)
      .entry(257, kTiffShort, 1, kHeight)
      .entry(258, kTiffShort, 1, bits);
  const std::vector<unsigned char> all = picture();
  std::size_t from = 0;
  for (std::size_t i = 0; i < split.size(); ++i) {
    // The size is cut to what is left of the picture, so `from` never passes its end and the
    // subtraction cannot wrap below zero. A split that asks for too much gives shorter or empty
    // blocks at the end.
    const std::size_t size = std::min<std::size_t>(split[i], all.size() - from);
    builder.blockAt(stripPosition(i), std::vector<unsigned char>(
                                          all.begin() + static_cast<std::ptrdiff_t>(from),
                                          all.begin() + static_cast<std::ptrdiff_t>(from + size)));
    from += size;
  }
  // The tables may name more strips than were written: the split {30} with two positions stores
  // just one block.
  tables(builder);
  return builder.minimumSize(kFileSize).build();
}

std::vector<std::uint32_t> positions(std::size_t count) {
  std::vector<std::uint32_t> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(stripPosition(i));
  return values;
}

// The cast loses nothing, since these positions are at most 3000 and a SHORT holds up to 65535.
std::vector<std::uint16_t> shortPositions(std::size_t count) {
  std::vector<std::uint16_t> values;
  for (const std::uint32_t p : positions(count)) values.push_back(static_cast<std::uint16_t>(p));
  return values;
}

struct Case {
  const char* name;
  std::vector<std::uint32_t> split;  // bytes of the picture in each stored strip
  Tables tables;
  std::vector<std::uint32_t> lengths;  // the strip lengths the reader must find
  std::optional<Message> failure;
  // For {1, 3} the first reported strip must lie at stripPosition(1), 2900, and the second at
  // stripPosition(3), 2700.
  std::vector<std::size_t> kept = {};  // the tables' places of those strips; empty: 0, 1, ...
};

TEST(StripTable, FollowsTheTablesOfSeveralStrips) {
  const Case cases[] = {
      {"LONG positions and LONG lengths in tables",
       {7, 13, 10},
       [](TiffBuilder& b) {
         b.longs(273, positions(3)).longs(279, {7, 13, 10});
       },
       {7, 13, 10},
       {}},
      {"SHORT positions and SHORT lengths in tables",
       {7, 13, 10},
       [](TiffBuilder& b) {
         b.shorts(273, shortPositions(3)).shorts(279, {7, 13, 10});
       },
       {7, 13, 10},
       {}},
      {"SHORT positions and lengths in the value fields",
       {16, 14},
       [](TiffBuilder& b) {
         b.shorts(273, shortPositions(2)).shorts(279, {16, 14});
       },
       {16, 14},
       {}},
      {"lengths of another count: RowsPerStrip lines",
       {12, 12, 6},
       [](TiffBuilder& b) {
         // One length for three positions cannot be matched up, so RowsPerStrip decides: 2 lines
         // of 6 bytes make 12, again 12, and the fifth line leaves 6. Counting with the padded
         // width of 8 would give 16.
         b.longs(273, positions(3)).longs(279, {30}).entry(278, kTiffShort, 1, 2);
       },
       {12, 12, 6},
       {}},
      {"no lengths: RowsPerStrip lines of the own width, the last the rest",
       {12, 12, 6},
       [](TiffBuilder& b) { b.entry(278, kTiffLong, 1, 2).longs(273, positions(3)); },
       {12, 12, 6},
       {}},
      {"strips beyond the last line hold nothing and are not kept",
       {18, 12},
       [](TiffBuilder& b) { b.longs(273, positions(4)).entry(278, kTiffShort, 1, 3); },
       {18, 12},
       {}},
      {"RowsPerStrip of 2^32 - 1 puts every line in the first strip",
       {30},
       [](TiffBuilder& b) { b.longs(273, positions(2)).entry(278, kTiffLong, 1, 0xFFFFFFFF); },
       {30},
       {}},
      {"fewer strips than RowsPerStrip needs: the last holds the rest",
       {12, 18},
       [](TiffBuilder& b) { b.longs(273, positions(2)).entry(278, kTiffShort, 1, 2); },
       {12, 18},
       {}},
      {"RowsPerStrip 0: the last strip holds every line",
       {0, 0, 30},
       [](TiffBuilder& b) { b.longs(273, positions(3)).entry(278, kTiffShort, 1, 0); },
       {30},
       {},
       {2}},
      {"strips of no length are not kept",
       {0, 20, 0, 10},
       [](TiffBuilder& b) {
         b.longs(273, positions(4)).longs(279, {0, 20, 0, 10});
       },
       {20, 10},
       {},
       {1, 3}},
      {"strips past the picture's last byte are not kept",
       {20, 10},
       [](TiffBuilder& b) {
         b.longs(273, positions(4)).longs(279, {20, 10, 7, 9});
       },
       {20, 10},
       {}},
      {"lengths of an unknown type count as missing",
       {12, 12, 6},
       [](TiffBuilder& b) {
         b.longs(273, positions(3))
             .entry(279, kTiffRational, 3, b.block(std::vector<unsigned char>(24, 0)))
             .entry(278, kTiffShort, 1, 2);
       },
       {12, 12, 6},
       {}},
      {"neither lengths nor RowsPerStrip",
       {15, 15},
       [](TiffBuilder& b) { b.longs(273, positions(2)); },
       {},
       Message::kNoImageData},
      {"lengths of another count and no RowsPerStrip",
       {15, 15},
       [](TiffBuilder& b) {
         b.longs(273, positions(2)).longs(279, {15, 15, 0});
       },
       {},
       Message::kNoImageData},
      {"positions of type BYTE",
       {15, 15},
       [](TiffBuilder& b) {
         b.entry(273, kTiffByte, 2, 0).longs(279, {15, 15});
       },
       {},
       Message::kNoImageData},
      {"position table the file ends inside",
       {15, 15},
       [](TiffBuilder& b) {
         // Two LONG positions need 8 bytes and only 4 are left.
         b.entryField32(273, kTiffLong, 2, kFileSize - 4).longs(279, {15, 15});
       },
       {},
       Message::kTiffEndedEarly},
      {"length table the file ends inside",
       {10, 10, 10},
       [](TiffBuilder& b) {
         // Three SHORT lengths need 6 bytes and 5 are left: one missing byte is enough to refuse
         // the file.
         b.longs(273, positions(3)).entryField32(279, kTiffShort, 3, kFileSize - 5);
       },
       {},
       Message::kTiffEndedEarly},
      {"position table far past the end",
       {15, 15},
       [](TiffBuilder& b) {
         b.entryField32(273, kTiffLong, 2, 0xFFFFFFF0).longs(279, {15, 15});
       },
       {},
       Message::kTiffEndedEarly},
      {"four billion positions",
       {15, 15},
       [](TiffBuilder& b) {
         // The size of this table, 0xFFFFFFFF times 4 bytes, does not fit in 32 bits. The file
         // must still be refused as ending early, just like one with a small cut table.
         b.entryField32(273, kTiffLong, 0xFFFFFFFF, 8).entry(278, kTiffShort, 1, 1);
       },
       {},
       Message::kTiffEndedEarly},
      {"four billion lengths",
       {15, 15},
       [](TiffBuilder& b) {
         b.entryField32(273, kTiffShort, 0xFFFFFFFF, 8)
             .entryField32(279, kTiffShort, 0xFFFFFFFF, 8);
       },
       {},
       Message::kTiffEndedEarly},
  };
  for (const TiffOrder order : {TiffOrder::kLittle, TiffOrder::kBig}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(order == TiffOrder::kLittle ? "II" : "MM");
      const std::vector<unsigned char> file = stripFile(order, c.split, c.tables);
      const HeadResult result = readHead(file);
      EXPECT_EQ(result.failure, c.failure) << result.output;
      if (c.failure) continue;
      ASSERT_EQ(result.info.strips.size(), c.lengths.size());
      for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        const std::size_t place = c.kept.empty() ? i : c.kept[i];
        EXPECT_EQ(result.info.strips[i].offset, stripPosition(place)) << "strip " << i;
        EXPECT_EQ(result.info.strips[i].length, c.lengths[i]) << "strip " << i;
      }
      // stripOffset is the first value of the table even when that strip is dropped: with kept {2}
      // the only listed strip lies at 2800, yet 3000 is expected here.
      EXPECT_EQ(result.info.stripOffset, stripPosition(0));
      // One byte more than the picture is asked for, so reading on past the last strip would give
      // 31 bytes and fail the comparison.
      EXPECT_EQ(readImageData(file, result.info, kWidth * kHeight + 1), picture());
    }
  }
}

TEST(StripTable, OneStripIsTheRunFromItsPosition) {
  for (const std::uint16_t type : {kTiffShort, kTiffLong}) {
    SCOPED_TRACE(type);
    const std::vector<unsigned char> file = stripFile(TiffOrder::kBig, {30}, [&](TiffBuilder& b) {
      // The lengths entry claims 7 values for a single position. It must be left alone, with the
      // 30 bytes read straight on from 3000.
      b.entry(273, type, 1, stripPosition(0)).entry(279, kTiffLong, 7, 0);
    });
    const HeadResult result = readHead(file);
    ASSERT_FALSE(result.failure);
    EXPECT_TRUE(result.info.strips.empty());
    EXPECT_EQ(result.info.stripOffset, stripPosition(0));
    EXPECT_EQ(readImageData(file, result.info, 30), picture());
  }
}

// The tables come after the StripOffsets test and before the bits test.
TEST(StripTable, IsReadBetweenTheImageDataTestAndTheBitsTest) {
  struct Order {
    const char* name;
    Tables tables;
    std::uint16_t bits;
    Message message;
  };
  // Files with two faults show by their message which test runs first. The last case has readable
  // tables, so there the bits test is reached.
  const Order cases[] = {
      {"cut table before 4 bits",
       [](TiffBuilder& b) {
         b.entryField32(273, kTiffLong, 2, kFileSize - 4).longs(279, {1, 1});
       },
       4, Message::kTiffEndedEarly},
      {"no lengths before 4 bits", [](TiffBuilder& b) { b.longs(273, positions(2)); }, 4,
       Message::kNoImageData},
      {"readable tables, then 4 bits",
       [](TiffBuilder& b) {
         b.longs(273, positions(2)).longs(279, {15, 15});
       },
       4, Message::kNot256Colours},
  };
  for (const Order& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> file =
        stripFile(TiffOrder::kLittle, {15, 15}, c.tables, c.bits);
    EXPECT_EQ(readHead(file).failure, c.message);
  }
  // Without ImageWidth the file is refused before a cut table is looked at.
  TiffBuilder builder;
  builder.entry(257, kTiffShort, 1, 5).entryField32(273, kTiffLong, 2, 1020);
  EXPECT_EQ(readHead(builder.build()).failure, Message::kNoImageData);
}

// Strips that hold less than the picture end the image data early; the reader takes them.
TEST(StripTable, ShortStripsEndTheImageDataEarly) {
  const std::vector<unsigned char> file =
      stripFile(TiffOrder::kLittle, {10, 10}, [](TiffBuilder& b) {
        b.longs(273, positions(2)).longs(279, {10, 10});
      });
  const HeadResult result = readHead(file);
  ASSERT_FALSE(result.failure);
  // 30 bytes are asked for, but the two strips of 10 end the data at 20, although the file itself
  // goes on behind both of them.
  EXPECT_EQ(readImageData(file, result.info, 30).size(), 20u);
}

}  // namespace
}  // namespace veldrin::test
