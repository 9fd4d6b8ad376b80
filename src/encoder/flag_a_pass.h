#pragma once
// The second pass of the encoder, fed a line at a time by the first: turns the raw flags
// into flag A and the packed flag B.

#include <cstddef>
#include <vector>

#include "encoder/geometry.h"
#include "encoder/image_store.h"
#include "mag/mag_header.h"
#include "platform/console.h"

namespace veldrin {

/// The flag A pass: each raw flag byte is XORed with the one a line above; flag A gets one
/// bit per byte (1 for a non-zero result, most significant bit first, running on across
/// lines) and the non-zero results are packed at the start of `store.flagB`. The store ends
/// as packing the raw flags in place would leave it, down to the byte behind the packed
/// bytes; the raw flags themselves are never held.
class FlagAPass final : public RawFlagSink {
 public:
  /// A pass into `store` (fresh from allocateImageStore) with the given kernel, which the
  /// processor must be able to run.
  FlagAPass(const EncoderGeometry& geometry, ImageStore& store, LineKernel kernel);
  /// A pass over a band of lines of q raw flag bytes each: flag A bits from bit 0 of
  /// `flagA`, packed bytes from the start of `flagB` (both zero-filled, with room for the
  /// band's lines and kFlagSlack bytes more), `above` the raw flags of the line above the
  /// band's first (zeros above the picture). It has no finish(): the caller ends the band.
  FlagAPass(std::size_t q, LineKernel kernel, unsigned char* flagA, unsigned char* flagB,
            const unsigned char* above);

  /// Takes the next line's q raw flag bytes.
  void addLine(const unsigned char* raw) override;

  /// Ends the pass after the last line: prints the pass's line, sets `store.flagACount`,
  /// `header.flagBSize` and the byte behind the packed bytes. Cannot fail. Only for a pass
  /// into a store.
  void finish(Console& console, MagHeader& header);

  /// Packed bytes so far.
  std::size_t packedCount() const { return packed_; }
  /// The packed bytes before each line so far.
  const std::vector<std::size_t>& lineStarts() const { return lineStarts_; }
  /// The last XOR result, and whether some result was 0.
  unsigned lastValue() const { return lastValue_; }
  bool anyZero() const { return anyZero_; }

 private:
  ImageStore* store_ = nullptr;
  unsigned char* flagA_;
  unsigned char* flagB_;
  std::size_t q_;
  LineKernel kernel_;
  std::vector<unsigned char> above_;  // the line above's raw flags; zeros above the first
  // One line's flag A bits and packed bytes, with room for the wide kernel's last stores.
  std::vector<unsigned char> bits_;
  std::vector<unsigned char> packedLine_;
  std::size_t packed_ = 0;               // packed bytes so far
  std::vector<std::size_t> lineStarts_;  // the packed bytes before each line
  std::size_t bitCount_ = 0;             // flag A bits so far
  unsigned lastValue_ = 0;               // the last XOR result
  bool anyZero_ = false;                 // whether some result was 0
};

}  // namespace veldrin
