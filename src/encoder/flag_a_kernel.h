#pragma once
// The wide kernel of the flag A pass: raw flag bytes XORed with the line above, one flag A
// bit per byte and the non-zero results packed, 32 bytes at a time with AVX2 (in
// kernels_avx2.cpp). The pass itself and its portable word-wide packing are in
// flag_a_pass.cpp.

#include <cstddef>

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

}  // namespace veldrin
