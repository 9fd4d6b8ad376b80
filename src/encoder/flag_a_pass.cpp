#include "encoder/flag_a_pass.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "encoder/flag_a_kernel.h"

// Line by line: the raw flag bytes XORed with the line above, one flag A bit per byte and the
// non-zero results packed, by the kernels of flag_a_kernel.h.

namespace veldrin {
namespace {

// Where each line's packed bytes begin in one buffer.
std::vector<const unsigned char*> packedLines(const unsigned char* flagB,
                                              const std::vector<std::size_t>& lineStarts) {
  std::vector<const unsigned char*> lines(lineStarts.size());
  for (std::size_t y = 0; y < lines.size(); ++y) lines[y] = flagB + lineStarts[y];
  return lines;
}

}  // namespace

FlagAPass::FlagAPass(const EncoderGeometry& geometry, ImageStore& store, LineKernel kernel)
    : FlagAPass(geometry.flagBytesPerLine(), kernel, store.flagA.data(), store.flagB.data(),
                nullptr) {
  store_ = &store;
}

FlagAPass::FlagAPass(std::size_t q, LineKernel kernel, unsigned char* flagA, unsigned char* flagB,
                     const unsigned char* above)
    : flagA_(flagA),
      flagB_(flagB),
      q_(q),
      kernel_(kernel),
      above_(q_, 0),
      bits_(q_ / 8 + 1 + kFlagSlack, 0),
      packedLine_(q_ + kFlagSlack, 0) {
  if (above != nullptr && q_ != 0) std::memcpy(above_.data(), above, q_);
}

void FlagAPass::addLine(const unsigned char* raw) {
  if (q_ == 0) return;
  lineStarts_.push_back(packed_);
  if (std::memcmp(raw, above_.data(), q_) == 0) {
    // A line like the one above: only zero bits, nothing to pack.
    std::memset(bits_.data(), 0, (q_ + 7) / 8);
    lastValue_ = 0;
    anyZero_ = true;
  } else {
    lastValue_ = raw[q_ - 1] ^ above_[q_ - 1];
    const std::size_t count =
        packFlagBytes(raw, above_.data(), q_, bits_.data(), packedLine_.data(), kernel_);
    std::memcpy(flagB_ + packed_, packedLine_.data(), count);
    packed_ += count;
    anyZero_ = anyZero_ || count < q_;
  }
  appendBits(flagA_, bitCount_, bits_.data(), q_);
  bitCount_ += q_;
}

void FlagAPass::finish(Console& console, MagHeader& header) {
  console.print("\nフラグＡを生成しています。\n");
  unsigned char* const flagB = flagB_;
  // The byte behind the packed bytes is what packing raw flags in place would leave there:
  // 0 when the last result was 0 (every result is written at the packing position); else
  // the raw flag byte of that index, when there is one; else the buffer's own 0.
  if (lastValue_ == 0 && bitCount_ != 0) {
    flagB[packed_] = 0;
  } else if (anyZero_) {
    flagB[packed_] = rawFlagAt(packed_, q_, flagA_, packedLines(flagB, lineStarts_), kernel_);
  }
  header.flagBSize = static_cast<std::uint32_t>(packed_);
  store_->flagACount = bitCount_ / 8;
  // The byte after the last one with bits is 0: the pad of an odd count, as the store is
  // handed to the writer read-only.
  flagA_[(bitCount_ + 7) / 8] = 0;
}

}  // namespace veldrin
