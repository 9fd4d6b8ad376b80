#pragma once
// The MAG file, as this converter writes it (256 colours, "MAKI02"):
//
//   offset            size      content
//   0                 13        signature "MAKI02  ZOLT "
//   13                18        user name field, blank-filled
//   31                1         0x20 before the comment       } only with a comment
//   32                L         comment bytes                 }
//   O - 1             1         terminator 0x1A   (O = 32, or 33 + L with a comment)
//   O                 32        header (MagHeader below); its offsets count from O
//   O + 32            768       palette: 256 x (green, red, blue)
//   O + 800           even(A)   flag A: one bit per flag byte, 0x80 first, zero-padded
//   ... + even(A)     even(B)   flag B: the non-zero flag bytes XOR the line above, padded
//   ... + even(B)     D         pixel data: the units whose flag is 0, two bytes each
//
// A flag byte holds the 4-bit flags of two units of two pixels, the left unit high.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veldrin {

/// The 32-byte MAG header. Multi-byte fields are little-endian on file.
struct MagHeader {
  std::uint8_t headerTop = 0;         ///< always 0
  std::uint8_t machineType = 0;       ///< 0
  std::uint8_t machineFlags = 0;      ///< 0
  std::uint8_t screenMode = 0;        ///< 0x80: 256 colours, 0x00: 16; | 0x01: 200 lines
  std::uint16_t xStart = 0;           ///< x read origin
  std::uint16_t yStart = 0;           ///< y read origin
  std::uint16_t xEnd = 0;             ///< xStart + own width - 1, in 16 bits
  std::uint16_t yEnd = 0;             ///< yStart + height - 1, in 16 bits
  std::uint32_t flagAOffset = 0;      ///< 800: this header and the palette
  std::uint32_t flagBOffset = 0;      ///< 800 + even(A)
  std::uint32_t flagBSize = 0;        ///< B, counted by the encoder
  std::uint32_t pixelDataOffset = 0;  ///< flagBOffset + even(B)
  std::uint32_t pixelDataSize = 0;    ///< D, counted by the encoder

  /// The header as its 32 bytes on file.
  std::array<unsigned char, 32> toBytes() const;
  /// The header from its 32 bytes on file.
  static MagHeader fromBytes(const unsigned char* bytes);
};

/// The file's first bytes, the same in every MAG file.
inline constexpr std::string_view kMagSignature = "MAKI02  ";
/// The machine code this converter writes after the signature, and the blank behind it.
inline constexpr std::string_view kMachineCode = "ZOLT";
inline constexpr std::size_t kMachineCodeAt = kMagSignature.size();
/// The user name field: the first bytes of the name, filled with blanks.
inline constexpr std::size_t kUserNameFieldAt = kMachineCodeAt + kMachineCode.size() + 1;
inline constexpr std::size_t kUserNameFieldSize = 18;
/// Where the comment's separating blank stands, or else the terminator.
inline constexpr std::size_t kCommentAt = kUserNameFieldAt + kUserNameFieldSize;
/// The byte that ends the user name and comment; the header follows it.
inline constexpr unsigned char kMagTerminator = 0x1A;
inline constexpr std::size_t kHeaderSize = 32;
/// 256 entries of green, red, blue.
inline constexpr std::size_t kPaletteSize = 3 * 256;

inline constexpr std::uint8_t kScreenMode256 = 0x80;
inline constexpr std::uint32_t kFlagAOffset = kHeaderSize + kPaletteSize;

// The 16-colour layout differs only in these: screen mode 0x00, a palette of 16 entries
// (48 bytes, each channel a level 0-15 stored as level x 17), and 4-bit pixels, two to a
// byte with the left one high. A unit is still 2 bytes (now 4 pixels), so a flag byte
// covers 8 pixels: lines are padded to a multiple of 8 and xStart is a multiple of 8. The
// copy positions count units, so the encoder runs unchanged on the packed bytes.
// Screen mode bit 0x01 marks a picture for a 200-line screen (shown with its lines
// doubled); bits 0x02 and 0x04 mark 8-colour pictures, still 4 bits a pixel.
inline constexpr std::uint8_t kScreenMode16 = 0x00;
inline constexpr std::uint8_t kScreenMode200Lines = 0x01;
inline constexpr std::uint32_t kFlagAOffset16 = kHeaderSize + 3 * 16;

}  // namespace veldrin
