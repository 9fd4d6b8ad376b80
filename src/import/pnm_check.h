#pragma once
// The layout of a PNM picture (PBM, PGM, PPM in text or binary, and PFM), read from its
// header, and how many of its rows the bytes hold. libvips's reader fills a text picture
// whose data end early with zeros, one failed read per missing sample, and says nothing:
// the check tells a damaged file before libvips sees it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veldrin::import {

/// What the header of a PNM picture says, and what the bytes after it hold.
struct PnmLayout {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t rowsPresent = 0;  ///< complete rows the data hold, at most height
  bool bottomUp = false;          ///< PFM: the rows are stored from the bottom
  std::size_t dataStart = 0;      ///< the first byte after the header
  std::uint64_t maxValue = 0;     ///< 0 for PBM and PFM
  char magic[2] = {0, 0};
  /// The header's text after the size ("255", a PFM's scale), as written.
  std::vector<unsigned char> tail;
  bool complete() const { return rowsPresent == height; }
};

/// The layout when `bytes` start with a PNM header this check reads; nothing for any other
/// file, or a header it cannot make sense of (libvips then judges it).
std::optional<PnmLayout> pnmLayout(std::span<const unsigned char> bytes);

/// The bytes of a picture that holds only the rows present: the header with that height,
/// then the data as they are. Needs at least one row present.
std::vector<unsigned char> pnmOfRowsPresent(std::span<const unsigned char> bytes,
                                            const PnmLayout& layout);

}  // namespace veldrin::import
