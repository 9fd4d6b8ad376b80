/*
 * Converts the MAG header between its fields and its 32 bytes on file. Each value is put together
 * byte by byte, so neither the host's byte order nor the padding of the struct matters. toBytes
 * and fromBytes repeat the same offsets and must change together, or a header written by one is
 * misread by the other.
 */
#include "mag/mag_header.h"

namespace veldrin {
namespace {

void putWord16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void putWord32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

std::uint16_t getWord16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

std::uint32_t getWord32(const unsigned char* at) {
  // The casts come before the shifts because a byte promotes to a signed int, where a top byte of
  // 0x80 or more would reach the sign bit. Bytes 20 03 00 00 (hex) give 0x320, or 800.
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::array<unsigned char, 32> MagHeader::toBytes() const {
  std::array<unsigned char, 32> bytes{};
  bytes[0] = headerTop;
  bytes[1] = machineType;
  bytes[2] = machineFlags;
  bytes[3] = screenMode;
  putWord16(&bytes[4], xStart);
  putWord16(&bytes[6], yStart);
  putWord16(&bytes[8], xEnd);
  putWord16(&bytes[10], yEnd);
  putWord32(&bytes[12], flagAOffset);
  putWord32(&bytes[16], flagBOffset);
  putWord32(&bytes[20], flagBSize);
  putWord32(&bytes[24], pixelDataOffset);
  putWord32(&bytes[28], pixelDataSize);
  return bytes;
}

// Reads 32 bytes with no check of its own; readMagLayout first makes sure that many follow the
// terminator.
MagHeader MagHeader::fromBytes(const unsigned char* at) {
  MagHeader header;
  header.headerTop = at[0];
  header.machineType = at[1];
  header.machineFlags = at[2];
  header.screenMode = at[3];
  header.xStart = getWord16(at + 4);
  header.yStart = getWord16(at + 6);
  header.xEnd = getWord16(at + 8);
  header.yEnd = getWord16(at + 10);
  header.flagAOffset = getWord32(at + 12);
  header.flagBOffset = getWord32(at + 16);
  header.flagBSize = getWord32(at + 20);
  header.pixelDataOffset = getWord32(at + 24);
  header.pixelDataSize = getWord32(at + 28);
  return header;
}

}  // namespace veldrin
