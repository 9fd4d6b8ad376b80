#pragma once
// Flag B and the pixel data as the encoder on several threads leaves them: each band of
// lines' packed bytes and stored units where its thread wrote them, in order.

#include <span>
#include <vector>

#include "platform/memory.h"

namespace veldrin {

/// The bands' output, handed to the writer as it lies. Moving it moves no byte: every piece
/// lies in `blocks`.
struct BandOutput {
  std::vector<PageBlock> blocks;                          ///< where the pieces lie
  std::vector<std::span<const unsigned char>> flagB;      ///< the packed bytes in order
  std::vector<std::span<const unsigned char>> pixelData;  ///< the stored units in order
  /// The byte behind the packed bytes, as the flag B buffer of one thread would hold it:
  /// the one that makes an odd count even on file.
  unsigned char flagBBehind = 0;
  const unsigned char* behind = nullptr;  ///< where that byte lies in `blocks`
  /// Whether the picture was encoded in bands at all.
  bool holdsBands() const { return !blocks.empty(); }
};

}  // namespace veldrin
