#pragma once
// Builds TIFF files byte by byte for the tests, well formed or deliberately not: a header,
// one directory whose entries are written in the order they are added, and blocks of data
// that entries point at.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace veldrin::test {

/// Byte order of a built file.
enum class TiffOrder { kLittle, kBig };

/// Entry types, by their numbers in the file.
inline constexpr std::uint16_t kTiffByte = 1;
inline constexpr std::uint16_t kTiffAscii = 2;
inline constexpr std::uint16_t kTiffShort = 3;
inline constexpr std::uint16_t kTiffLong = 4;
inline constexpr std::uint16_t kTiffRational = 5;

/// A TIFF file under construction. By default the directory follows the 8-byte header,
/// blocks follow the directory in the order they were added (each at an even position),
/// and the file is padded with zero bytes to 1024 bytes, the head the reader insists on.
class TiffBuilder {
 public:
  /// A block of data; entries may point at it before the layout is settled.
  struct Block {
    std::size_t index;
  };

  explicit TiffBuilder(TiffOrder order = TiffOrder::kLittle);

  /// An entry whose value field holds `value`: in its first two bytes for type SHORT (the
  /// other two zero), as one 32-bit number for every other type.
  TiffBuilder& entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::uint32_t value);
  /// An entry whose value field holds `field` as one 32-bit number whatever the type (the
  /// position of SHORT values, as a ColorMap entry has it).
  TiffBuilder& entryField32(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                            std::uint32_t field);
  /// An entry whose value field holds the position of `block`, as a 32-bit number.
  TiffBuilder& entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Block block);
  /// An entry whose value field holds these four bytes as they are.
  TiffBuilder& rawEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                        std::array<unsigned char, 4> field);
  /// A SHORT entry of these values: in the value field when one or two, else in a block.
  TiffBuilder& shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values);
  /// A LONG entry of these values: in the value field when one, else in a block.
  TiffBuilder& longs(std::uint16_t tag, const std::vector<std::uint32_t>& values);

  /// The entries of a plain image: ImageWidth, ImageLength, BitsPerSample 8, Compression 1
  /// (all SHORT), StripOffsets (LONG, 1) at a block of `pixels`, StripByteCounts (LONG, 1).
  TiffBuilder& image(std::uint32_t width, std::uint32_t height, std::vector<unsigned char> pixels);
  /// A ColorMap entry (SHORT, 768) at a block of these values, encoded in the file's order.
  TiffBuilder& colourMap(const std::vector<std::uint16_t>& values);

  /// A block placed after the directory (or the header, see directoryAt), in order of adding.
  Block block(std::vector<unsigned char> bytes);
  /// A block at a fixed position; written last, over anything else there.
  Block blockAt(std::uint32_t position, std::vector<unsigned char> bytes);
  /// 16-bit values as the file's bytes.
  std::vector<unsigned char> words16(const std::vector<std::uint16_t>& values) const;
  /// 32-bit values as the file's bytes.
  std::vector<unsigned char> words32(const std::vector<std::uint32_t>& values) const;

  /// Puts the directory at a fixed position; the blocks then start after the header and
  /// skip over the directory.
  TiffBuilder& directoryAt(std::uint32_t position);
  /// Puts the directory after every block, where libtiff writes it.
  TiffBuilder& directoryAtEnd();
  /// Writes this entry count instead of the number of entries added.
  TiffBuilder& entryCount(std::uint16_t count);
  /// The next-directory position after the entries; 0 unless set.
  TiffBuilder& nextDirectory(std::uint32_t position);
  /// The two bytes of the byte-order mark, instead of "II" or "MM".
  TiffBuilder& mark(char first, char second);
  /// The first-directory position the header gives, instead of the directory's own.
  TiffBuilder& headerDirectoryOffset(std::uint32_t position);
  /// Pads the file with zero bytes to at least this size (1024 unless set).
  TiffBuilder& minimumSize(std::size_t size);

  /// Where a block lies in the built file.
  std::uint32_t positionOf(Block block) const;
  /// Where the directory lies in the built file.
  std::uint32_t directoryPosition() const;
  /// The bytes of the file.
  std::vector<unsigned char> build() const;

 private:
  struct EntryPlan {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::array<unsigned char, 4> field;
    std::optional<std::size_t> block;  // the field holds this block's position
  };
  struct BlockPlan {
    std::vector<unsigned char> bytes;
    std::optional<std::uint32_t> position;  // fixed, else placed by the layout
  };
  enum class Place { kAfterHeader, kFixed, kAtEnd };
  struct Layout {
    std::uint32_t directory = 0;
    std::vector<std::uint32_t> blocks;
    std::size_t size = 0;
  };

  Layout layout() const;
  std::size_t directorySize() const { return 2 + 12 * entries_.size() + 4; }

  TiffOrder order_;
  std::vector<EntryPlan> entries_;
  std::vector<BlockPlan> blocks_;
  Place place_ = Place::kAfterHeader;
  std::uint32_t fixedDirectory_ = 0;
  std::optional<std::uint16_t> entryCount_;
  std::uint32_t nextDirectory_ = 0;
  std::optional<std::array<char, 2>> mark_;
  std::optional<std::uint32_t> headerDirectoryOffset_;
  std::size_t minimumSize_ = 1024;
};

}  // namespace veldrin::test
