#pragma once
// Reading a MAG file whole, within the largest size a MAG file can have, so that a device,
// an endless stream or a huge file never fills the memory.

#include <cstdint>
#include <string>
#include <vector>

namespace veldrin {

/// The largest MAG file of a picture of at most 2048 x 65535 pixels, laid out packed: the
/// texts before the header (a comment of up to 64 KiB), the header and a palette of 256,
/// then flag A, flag B and the pixel data at their largest (no unit copied), for lines of
/// 2048 columns and the 8 that rounding an unaligned start and end adds.
inline constexpr std::uint64_t kMaxMagFileSize = [] {
  constexpr std::uint64_t kTexts = 32 + 64 * 1024;
  constexpr std::uint64_t kHeaderAndPalette = 32 + 768;
  constexpr std::uint64_t kLines = 65535;
  constexpr std::uint64_t kColumns = 2048 + 8;
  constexpr std::uint64_t kFlagBytes = kColumns / 4;  // a flag byte holds 4 pixels at most
  const std::uint64_t flagA = (kFlagBytes * kLines + 7) / 8 + 1;  // a bit each, padded even
  const std::uint64_t flagB = kFlagBytes * kLines + 1;
  const std::uint64_t pixels = kColumns * kLines;  // a byte a pixel at 256 colours
  return kTexts + kHeaderAndPalette + flagA + flagB + pixels;
}();

/// The bytes of the MAG file `name` ("-": standard input, which may be a pipe). A regular
/// file larger than kMaxMagFileSize is refused by its size before anything is read, and a
/// stream as soon as more has come; a file that does not begin as a MAG file is read no
/// further than its first piece, which the decoder then refuses. Throws Failure: kOpen when
/// it cannot be opened (a folder, a FIFO by name), kRefused when it is too large or memory
/// is short.
std::vector<unsigned char> readMagFile(const std::string& name);

}  // namespace veldrin
