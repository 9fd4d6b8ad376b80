#pragma once
// The TIFF subset the converter reads, written down once, and the byte-order helpers that
// every number of the file goes through.
//
// Accepted files: byte order "II" or "MM"; at least 1024 bytes long; an even ImageWidth of
// at most 2048; an ImageLength of at most 65535; no compression; 8 bits per sample; the
// image data as one run from the StripOffsets position, or as several strips in order; a
// colour map of 768 SHORT values, or none. Only the first directory is read.
//
// Header, at file position 0:
//
//   offset size  field
//   0      2     byte-order mark: 0x49 0x49 "II" little-endian, 0x4D 0x4D "MM" big-endian
//   2      2     version (never looked at)
//   4      4     position of the first directory
//
// Directory, at its position: read from the first 1024 bytes when it lies wholly inside
// them, else from the file (the count first, then all entries at once):
//
//   offset   size    field
//   0        2       entry count n, signed: 0 or less means no entries
//   2        12 × n  the entries, handled strictly in file order (a later tag overrides)
//   2 + 12n  4       next-directory position: never read, only the first directory counts
//
// Entry, 12 bytes:
//
//   offset size  field
//   0      2     tag
//   2      2     type: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL; others are only listed
//   4      4     count
//   8      4     value field: the values when they fit in 4 bytes, else their position
//
// The decoded value of an entry is the first SHORT of the field for type SHORT (tag 320
// excepted: its field is always the colour map's position), the whole 32-bit field for
// every other type.
//
// Tags that have an action (every other tag is listed and passed over):
//
//   tag  field                      action
//   256  ImageWidth                 > 2048 (unsigned) refused; odd refused; 4k + 2 padded by 2
//   257  ImageLength                > 65535 refused; else the number of lines
//   258  BitsPerSample              low 16 bits kept; not 8 refused after the walk
//   259  Compression                > 1 (unsigned) refused; 0 and 1 pass
//   262  PhotometricInterpretation  kept: chooses the grey palette when there is no colour map
//   273  StripOffsets               the image data position; count > 1: a table of strips
//   278  RowsPerStrip               lines per strip, when the strip lengths are not given
//   279  StripByteCounts            the strip lengths (used with several strips only)
//   320  ColorMap                   must be SHORT × 768, else refused; its value is the
//                                   position of the red, green, blue planes of 256 values
//
// Tests after the walk, in this order: no StripOffsets, ImageWidth or ImageLength; the strip
// tables (several strips only); bits per sample; then the colour map is read or a palette
// is built.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace veldrin::tiff {

/// Bytes read at once from the start of the file; a shorter file is refused.
inline constexpr std::size_t kHeadSize = 1024;

/// Bytes of one directory entry.
inline constexpr std::size_t kEntrySize = 12;
/// Widest image the converter takes: its padded width must fit the encoder's line store.
inline constexpr std::uint32_t kMaxWidth = 2048;
/// Tallest image: the MAG header holds the last line's number in 16 bits.
inline constexpr std::uint32_t kMaxHeight = 65535;
/// SHORT values of a colour map: 256 red, then 256 green, then 256 blue.
inline constexpr std::uint32_t kColourMapValues = 768;

/// Tags the reader acts on or labels in the listing.
enum Tag : std::uint16_t {
  kNewSubfileType = 254,
  kSubfileType = 255,
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kMinSampleValue = 280,
  kMaxSampleValue = 281,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfiguration = 284,
  kResolutionUnit = 296,
  kSoftware = 305,
  kColorMap = 320,
};

/// Entry types the reader knows by name.
enum Type : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
};

/// Byte order of the file, as ImageInfo::byteOrder holds it.
inline constexpr int kLittleEndian = 0;
inline constexpr int kBigEndian = 1;

/// The 16-bit number at `position` of `bytes`, first byte low in a little-endian file.
/// The caller guarantees that two bytes are there.
inline std::uint16_t getWord16(std::span<const unsigned char> bytes, std::size_t position,
                               int byteOrder) {
  const unsigned first = bytes[position];
  const unsigned second = bytes[position + 1];
  return static_cast<std::uint16_t>(byteOrder == kLittleEndian ? first | second << 8
                                                               : first << 8 | second);
}

/// The 32-bit number at `position` of `bytes`, first byte lowest in a little-endian file.
/// The caller guarantees that four bytes are there.
inline std::uint32_t getWord32(std::span<const unsigned char> bytes, std::size_t position,
                               int byteOrder) {
  const std::uint32_t first = getWord16(bytes, position, byteOrder);
  const std::uint32_t second = getWord16(bytes, position + 2, byteOrder);
  return byteOrder == kLittleEndian ? first | second << 16 : first << 16 | second;
}

/// One directory entry as decoded, before its tag is acted on.
struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;  ///< the first SHORT, or the whole field (see above)
  std::uint32_t field = 0;  ///< the whole value field as one 32-bit number
  /// The value field's bytes in file order, for SHORT or LONG values held in it.
  std::array<unsigned char, 4> fieldBytes = {};
};

/// Decodes the 12-byte entry at `position` of `bytes`.
inline Entry decodeEntry(std::span<const unsigned char> bytes, std::size_t position,
                         int byteOrder) {
  Entry entry;
  entry.tag = getWord16(bytes, position, byteOrder);
  entry.type = getWord16(bytes, position + 2, byteOrder);
  entry.count = getWord32(bytes, position + 4, byteOrder);
  entry.field = getWord32(bytes, position + 8, byteOrder);
  for (std::size_t i = 0; i < 4; ++i) entry.fieldBytes[i] = bytes[position + 8 + i];
  const bool firstShort = entry.type == kShort && entry.tag != kColorMap;
  entry.value = firstShort ? getWord16(bytes, position + 8, byteOrder) : entry.field;
  return entry;
}

}  // namespace veldrin::tiff
