#pragma once
// Where flag A is packed: raw flag bytes XORed with the line above, one flag A bit per byte
// and the non-zero results packed, a line (or a strip of one) at a time. The portable code
// is in flag_a_kernel.cpp, the AVX2 blocks in kernels_avx2.cpp; flag_a_pass.cpp runs them
// line by line, on one thread or on each band's.

#include <cstddef>
#include <span>

#include "encoder/geometry.h"

namespace veldrin {

/// Raw flag bytes the wide flag A kernel takes at a time.
inline constexpr std::size_t kFlagBlock = 32;
/// Bytes the flag A kernels may write beyond the bits and packed bytes they give.
inline constexpr std::size_t kFlagSlack = 8;

/// The flag A pass on `blocks` blocks of kFlagBlock raw flag bytes from the start of a line,
/// with AVX2: `bits` gets one bit per byte, most significant first; the non-zero results of
/// raw XOR above go to `packed` from its start; `above` becomes the raw bytes. Returns the
/// packed count. Only where avx2LineKernelBuilt() and the processor has AVX2.
std::size_t packFlagBlocksAvx2(const unsigned char* raw, unsigned char* above, std::size_t blocks,
                               unsigned char* bits, unsigned char* packed);

/// The same for raw flag bytes [from, count) of a line, `from` a multiple of 8, in portable
/// code: bits from bit `from` of `bits`, packed bytes from the start of `packed`.
std::size_t packFlagWords(const unsigned char* raw, unsigned char* above, std::size_t from,
                          std::size_t count, unsigned char* bits, unsigned char* packed);

/// Both kernels on `count` raw flag bytes: the wide one where `kernel` is kAvx2, the rest in
/// words. Writes up to kFlagSlack bytes beyond `bits` and `packed`. Returns the packed count.
std::size_t packFlagBytes(const unsigned char* raw, unsigned char* above, std::size_t count,
                          unsigned char* bits, unsigned char* packed, LineKernel kernel);

/// Appends `count` bits, most significant first, to a zero-filled bit stream at bit `at`.
/// Writes no byte beyond the last one the bits reach, so that two writers of bit ranges
/// that meet at a byte border never touch the same byte.
void appendBits(unsigned char* stream, std::size_t at, const unsigned char* bits,
                std::size_t count);

/// The set bits among bits [from, to) of a most-significant-first bit stream, counted a
/// word at a time with the processor's popcount where `kernel` is kAvx2.
std::size_t countBits(const unsigned char* bits, std::size_t from, std::size_t to,
                      LineKernel kernel);

/// countBits over whole 64-bit words from `bits`, with the POPCNT instruction; only where
/// avx2LineKernelBuilt() and the processor has it.
std::size_t countWordBitsPopcnt(const unsigned char* bits, std::size_t words);

/// The raw flag byte `at` (line at / q, column at % q) read back from flag A and the packed
/// flag B: the XOR of the results at its column on its line and every line above.
/// `packedLines[y]` is where line y's packed bytes begin, wherever the lines lie (one
/// buffer, or each band's own), for the lines up to at / q.
unsigned char rawFlagAt(std::size_t at, std::size_t q, const unsigned char* flagA,
                        std::span<const unsigned char* const> packedLines, LineKernel kernel);

}  // namespace veldrin
