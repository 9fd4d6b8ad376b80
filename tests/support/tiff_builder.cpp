/*
 * Assembles small TIFF files in memory, in either byte order, including ones with deliberately
 * inconsistent fields. The calls only queue entries and blocks; an entry refers to a block by its
 * index, because positions are unknown until layout() assigns them. build(), positionOf() and
 * directoryPosition() each compute the layout afresh, so a position asked for early can shift when
 * more is added. Values are encoded in the builder's byte order, except for raw fields and block
 * bytes, which are taken as given.
 */
#include "support/tiff_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace veldrin::test {
namespace {

// Rounds up to an even offset, as TIFF asks: 9 becomes 10, and 10 stays.
std::uint32_t even(std::uint64_t position) {
  return static_cast<std::uint32_t>((position + 1) & ~std::uint64_t{1});
}

}  // namespace

TiffBuilder::TiffBuilder(TiffOrder order) : order_(order) {}

// A short sits in the first two bytes of the field, whatever the byte order: 8 gives 08 00 00 00
// in little-endian and 00 08 00 00 in big-endian. Only the low 16 bits of its value are kept.
TiffBuilder& TiffBuilder::entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                std::uint32_t value) {
  std::vector<unsigned char> bytes =
      type == kTiffShort ? words16({static_cast<std::uint16_t>(value), 0}) : words32({value});
  std::array<unsigned char, 4> field;
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return rawEntry(tag, type, count, field);
}

// Writes the field as one 32-bit word even for a short. In big-endian, 8 becomes 00 00 00 08, and
// a reader that takes the first two bytes sees 0.
TiffBuilder& TiffBuilder::entryField32(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                       std::uint32_t field) {
  const std::vector<unsigned char> bytes = words32({field});
  return rawEntry(tag, type, count, {bytes[0], bytes[1], bytes[2], bytes[3]});
}

TiffBuilder& TiffBuilder::entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                Block block) {
  // The field stays empty here; build() puts the block's position into it.
  entries_.push_back({tag, type, count, {}, block.index});
  return *this;
}

TiffBuilder& TiffBuilder::rawEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                   std::array<unsigned char, 4> field) {
  entries_.push_back({tag, type, count, field, std::nullopt});
  return *this;
}

TiffBuilder& TiffBuilder::shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
  const auto count = static_cast<std::uint32_t>(values.size());
  // The field has room for two shorts, so three or more move to a block. Fewer are padded with
  // zeros, while the count still tells the true number.
  if (values.size() > 2) return entry(tag, kTiffShort, count, block(words16(values)));
  std::vector<std::uint16_t> field = values;
  field.resize(2, 0);
  const std::vector<unsigned char> bytes = words16(field);
  return rawEntry(tag, kTiffShort, count, {bytes[0], bytes[1], bytes[2], bytes[3]});
}

TiffBuilder& TiffBuilder::longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
  const auto count = static_cast<std::uint32_t>(values.size());
  // One long fills the field; with no values the count is 0 and the field is zero.
  if (values.size() > 1) return entry(tag, kTiffLong, count, block(words32(values)));
  return entry(tag, kTiffLong, count, values.empty() ? 0 : values.front());
}

TiffBuilder& TiffBuilder::image(std::uint32_t width, std::uint32_t height,
                                std::vector<unsigned char> pixels) {
  // Taken before the pixels are moved away. It becomes the strip's byte count and is not checked
  // against width x height.
  const auto size = static_cast<std::uint32_t>(pixels.size());
  // Entries are written in the order of the calls, never sorted. TIFF wants ascending tags, so
  // lower tags must be added before this call and higher ones, such as the colour map's 320, after
  // it.
  entry(256, kTiffShort, 1, width);
  entry(257, kTiffShort, 1, height);
  entry(258, kTiffShort, 1, 8);
  entry(259, kTiffShort, 1, 1);
  entry(273, kTiffLong, 1, block(std::move(pixels)));
  return entry(279, kTiffLong, 1, size);
}

TiffBuilder& TiffBuilder::colourMap(const std::vector<std::uint16_t>& values) {
  // The count is 768, three times 256, whatever the size of values.
  return entry(320, kTiffShort, 768, block(words16(values)));
}

TiffBuilder::Block TiffBuilder::block(std::vector<unsigned char> bytes) {
  blocks_.push_back({std::move(bytes), std::nullopt});
  return {blocks_.size() - 1};
}

TiffBuilder::Block TiffBuilder::blockAt(std::uint32_t position, std::vector<unsigned char> bytes) {
  // Nothing checks this position against other parts of the file, so the block may overlap them on
  // purpose.
  blocks_.push_back({std::move(bytes), position});
  return {blocks_.size() - 1};
}

std::vector<unsigned char> TiffBuilder::words16(const std::vector<std::uint16_t>& values) const {
  std::vector<unsigned char> bytes;
  for (const std::uint16_t value : values) {
    const auto low = static_cast<unsigned char>(value & 0xFF);
    const auto high = static_cast<unsigned char>(value >> 8);
    if (order_ == TiffOrder::kLittle) {
      bytes.insert(bytes.end(), {low, high});
    } else {
      bytes.insert(bytes.end(), {high, low});
    }
  }
  return bytes;
}

std::vector<unsigned char> TiffBuilder::words32(const std::vector<std::uint32_t>& values) const {
  std::vector<unsigned char> bytes;
  for (const std::uint32_t value : values) {
    // Splitting into halves leaves the byte swap to words16: 0x01020304 becomes 04 03 02 01 in
    // little-endian and 01 02 03 04 in big-endian.
    const auto low = static_cast<std::uint16_t>(value & 0xFFFF);
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const std::vector<unsigned char> halves =
        order_ == TiffOrder::kLittle ? words16({low, high}) : words16({high, low});
    bytes.insert(bytes.end(), halves.begin(), halves.end());
  }
  return bytes;
}

TiffBuilder& TiffBuilder::directoryAt(std::uint32_t position) {
  place_ = Place::kFixed;
  fixedDirectory_ = position;
  return *this;
}

TiffBuilder& TiffBuilder::directoryAtEnd() {
  place_ = Place::kAtEnd;
  return *this;
}

TiffBuilder& TiffBuilder::entryCount(std::uint16_t count) {
  // Changes only the number written; build() still writes every queued entry.
  entryCount_ = count;
  return *this;
}

TiffBuilder& TiffBuilder::nextDirectory(std::uint32_t position) {
  nextDirectory_ = position;
  return *this;
}

TiffBuilder& TiffBuilder::mark(char first, char second) {
  // Replaces the two letters alone; the numbers keep the byte order given to the constructor.
  mark_ = std::array<char, 2>{first, second};
  return *this;
}

TiffBuilder& TiffBuilder::headerDirectoryOffset(std::uint32_t position) {
  // Only the header's pointer changes, and the directory itself stays where layout() puts it.
  headerDirectoryOffset_ = position;
  return *this;
}

TiffBuilder& TiffBuilder::minimumSize(std::size_t size) {
  minimumSize_ = size;
  return *this;
}

TiffBuilder::Layout TiffBuilder::layout() const {
  Layout result;
  const std::uint64_t directoryEnd = std::uint64_t{fixedDirectory_} + directorySize();
  // The header takes 8 bytes. With three entries the directory takes 2 + 3 x 12 + 4 = 42, so the
  // first block lands at 50.
  std::uint64_t cursor = place_ == Place::kAfterHeader ? 8 + directorySize() : 8;
  for (const BlockPlan& plan : blocks_) {
    // A fixed block does not move the cursor, so floating blocks are laid out as if it were not
    // there.
    if (plan.position) {
      result.blocks.push_back(*plan.position);
      continue;
    }
    cursor = even(cursor);
    // Floating blocks flow around a directory at a fixed position.
    if (place_ == Place::kFixed && cursor < directoryEnd &&
        cursor + plan.bytes.size() > fixedDirectory_) {
      // With an 18-byte directory at 20, a 14-byte block at 8 would reach 22 and moves to 38; a
      // 12-byte block ends at 20 exactly and stays.
      cursor = even(directoryEnd);
    }
    result.blocks.push_back(static_cast<std::uint32_t>(cursor));
    cursor += plan.bytes.size();
  }
  switch (place_) {
    case Place::kAfterHeader:
      result.directory = 8;
      break;
    case Place::kFixed:
      result.directory = fixedDirectory_;
      break;
    case Place::kAtEnd:
      // Follows the last floating block; fixed blocks are not considered.
      result.directory = even(cursor);
      break;
  }
  // Summed in 64 bits, since a position near the 32-bit limit plus a length would wrap and slip
  // under the size check.
  std::uint64_t size =
      std::max<std::uint64_t>(minimumSize_, std::uint64_t{result.directory} + directorySize());
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    size = std::max<std::uint64_t>(size, std::uint64_t{result.blocks[i]} + blocks_[i].bytes.size());
  }
  // A test file is small; a fixed position far out would ask for gigabytes.
  if (size > (std::uint64_t{1} << 28)) throw std::length_error("TiffBuilder: file too large");
  result.size = static_cast<std::size_t>(size);
  return result;
}

// An index that no block has makes at() throw std::out_of_range.
std::uint32_t TiffBuilder::positionOf(Block block) const { return layout().blocks.at(block.index); }

std::uint32_t TiffBuilder::directoryPosition() const { return layout().directory; }

std::vector<unsigned char> TiffBuilder::build() const {
  const Layout at = layout();
  std::vector<unsigned char> file(at.size, 0);
  const auto put = [&](std::size_t position, const std::vector<unsigned char>& bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(position));
  };
  const bool little = order_ == TiffOrder::kLittle;
  const std::array<char, 2> mark =
      mark_.value_or(little ? std::array{'I', 'I'} : std::array{'M', 'M'});
  file[0] = static_cast<unsigned char>(mark[0]);
  file[1] = static_cast<unsigned char>(mark[1]);
  put(2, words16({42}));
  put(4, words32({headerDirectoryOffset_.value_or(at.directory)}));

  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    // Fixed blocks wait until the directory is in place.
    if (!blocks_[i].position) put(at.blocks[i], blocks_[i].bytes);
  }
  std::vector<unsigned char> directory =
      words16({entryCount_.value_or(static_cast<std::uint16_t>(entries_.size()))});
  for (const EntryPlan& plan : entries_) {
    const std::vector<unsigned char> head = words16({plan.tag, plan.type});
    const std::vector<unsigned char> count = words32({plan.count});
    const std::vector<unsigned char> field =
        plan.block ? words32({at.blocks[*plan.block]})
                   : std::vector<unsigned char>(plan.field.begin(), plan.field.end());
    // Each entry comes to 12 bytes: tag and type, count, then field, 4 bytes apiece.
    for (const auto* part : {&head, &count, &field})
      directory.insert(directory.end(), part->begin(), part->end());
  }
  const std::vector<unsigned char> next = words32({nextDirectory_});
  directory.insert(directory.end(), next.begin(), next.end());
  put(at.directory, directory);
  // Written last, so a fixed block wins over whatever it overlaps, even the header or the
  // directory.
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].position) put(at.blocks[i], blocks_[i].bytes);
  }
  return file;
}

}  // namespace veldrin::test
