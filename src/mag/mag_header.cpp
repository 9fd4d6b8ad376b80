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

}  // namespace veldrin
