/*
 * Works out from a PNM file's own bytes how many whole rows its data hold, so that a picture cut
 * short can still be read. pnmLayout parses the header through HeaderReader, then divides the data
 * length by the row size for binary kinds or counts samples for text kinds. pnmOfRowsPresent takes
 * that layout, with the same bytes, and writes a smaller file whose header claims only the rows
 * present.
 */
#include "import/pnm_check.h"

#include <string>

namespace veldrin::import {
namespace {

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Header tokens, with '#' comments to the end of the line, as the format allows between them.
class HeaderReader {
 public:
  explicit HeaderReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  // Skips spaces and comments in turn, then returns a view into the bytes, or nothing at their
  // end. The position is left on the byte right after the token, unskipped; pnmLayout relies on
  // this to find where the data start.
  std::optional<std::span<const unsigned char>> token() {
    for (;;) {
      while (at_ < bytes_.size() && isSpace(bytes_[at_])) ++at_;
      if (at_ < bytes_.size() && bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
        continue;
      }
      break;
    }
    const std::size_t start = at_;
    while (at_ < bytes_.size() && !isSpace(bytes_[at_]) && bytes_[at_] != '#') ++at_;
    if (at_ == start) return std::nullopt;
    return bytes_.subspan(start, at_ - start);
  }

  // A decimal number of 1 to 2^31 - 1 (a size or a maximum value).
  std::optional<std::uint64_t> number() {
    const auto text = token();
    // Ten digits are enough for 2147483647 and cannot overflow 64 bits. Leading zeros count
    // towards the ten.
    if (!text || text->size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const unsigned char c : *text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value == 0 || value > 0x7FFFFFFF) return std::nullopt;
    return value;
  }

  std::size_t at() const { return at_; }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
};

// Samples written as text from `start` on, counted up to `wanted`. In PBM text every '0'
// or '1' is a sample, with or without space between them.
std::uint64_t textSamples(std::span<const unsigned char> bytes, std::size_t start, bool bits,
                          std::uint64_t wanted) {
  // Stops at `wanted`, so anything after the last expected sample is not counted.
  std::uint64_t count = 0;
  bool inNumber = false;
  for (std::size_t i = start; i < bytes.size() && count < wanted; ++i) {
    const unsigned char c = bytes[i];
    if (c == '#') {  // a comment runs to the end of the line
      while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') ++i;
      // A comment ends a number: digits on the next line start a new sample.
      inNumber = false;
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    if (bits) {
      if (c == '0' || c == '1') ++count;
      continue;
    }
    // A number counts at its first digit, so "12 7" is two samples, and one cut off by the end of
    // the data still counts.
    if (digit && !inNumber) ++count;
    inNumber = digit;
  }
  return count;
}

}  // namespace

std::optional<PnmLayout> pnmLayout(std::span<const unsigned char> bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P') return std::nullopt;
  const unsigned char kind = bytes[1];
  const bool floats = kind == 'F' || kind == 'f';
  if (!floats && (kind < '1' || kind > '6')) return std::nullopt;
  PnmLayout layout;
  layout.magic[0] = 'P';
  layout.magic[1] = static_cast<char>(kind);
  HeaderReader header(bytes.subspan(2));
  const auto width = header.number();
  const auto height = header.number();
  if (!width || !height) return std::nullopt;
  layout.width = *width;
  layout.height = *height;
  // PBM headers have no third number after the size, so nothing more is read for them.
  const bool bits = kind == '1' || kind == '4';
  if (!bits) {
    const auto tail = header.token();
    if (!tail) return std::nullopt;
    // Kept as written, for pnmOfRowsPresent to repeat. For the float kinds it is the scale, which
    // is not parsed here.
    layout.tail.assign(tail->begin(), tail->end());
    if (!floats) {
      std::uint64_t value = 0;
      for (const unsigned char c : *tail) {
        // Testing the value before each further digit keeps it below 655360, however long the
        // token is.
        if (c < '0' || c > '9' || value > 65535) return std::nullopt;
        value = value * 10 + (c - '0');
      }
      if (value == 0 || value > 65535) return std::nullopt;
      layout.maxValue = value;
    }
  }
  // One white-space byte ends the header; the data start right after it.
  const std::size_t end = 2 + header.at();
  if (end >= bytes.size() || !isSpace(bytes[end])) {
    layout.dataStart = bytes.size();
    return layout;  // no data at all: no row is present
  }
  layout.dataStart = end + 1;
  const std::uint64_t channels = (kind == '3' || kind == '6' || kind == 'F') ? 3 : 1;
  const std::uint64_t available = bytes.size() - layout.dataStart;
  std::uint64_t rowBytes = 0;
  if (kind == '4') {
    // Bits are packed and each row is padded to a whole byte: 9 pixels take 2 bytes.
    rowBytes = (layout.width + 7) / 8;
  } else if (kind == '5' || kind == '6') {
    // A sample above 255 needs two bytes. A P6 row of 100 pixels takes 300 bytes at maximum value
    // 255, so 1000 bytes of data hold 3 rows.
    rowBytes = layout.width * channels * (layout.maxValue > 255 ? 2 : 1);
  } else if (floats) {
    rowBytes = layout.width * channels * 4;
    // Float pictures store the bottom row first, so the rows missing from a short file are the top
    // ones.
    layout.bottomUp = true;
  }
  // The width is at least 1, so 0 is left only for the text kinds, whose rows have no fixed
  // length.
  if (rowBytes != 0) {
    // Capped at the height, as bytes may follow the last row.
    layout.rowsPresent = std::min(layout.height, available / rowBytes);
  } else {
    const std::uint64_t rowSamples = layout.width * channels;
    // Starts on the white-space byte before the data, which is no sample. The product fits 64 bits
    // even at the largest size: 3 x (2^31 - 1)^2 is below 2^64.
    const std::uint64_t samples =
        textSamples(bytes, layout.dataStart - 1, bits, rowSamples * layout.height);
    // Drops a partial row: 10 samples at 4 a row make 2 rows.
    layout.rowsPresent = samples / rowSamples;
  }
  return layout;
}

std::vector<unsigned char> pnmOfRowsPresent(std::span<const unsigned char> bytes,
                                            const PnmLayout& layout) {
  // Only the height changes; comments in the old header are not carried over.
  std::string head = std::string(layout.magic, 2) + "\n" + std::to_string(layout.width) + " " +
                     std::to_string(layout.rowsPresent) + "\n";
  if (!layout.tail.empty()) head += std::string(layout.tail.begin(), layout.tail.end()) + "\n";
  std::vector<unsigned char> rewritten(head.begin(), head.end());
  // Copies the data to their end, so the bytes of a partial last row come along, beyond the rows
  // the new header claims.
  rewritten.insert(rewritten.end(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.dataStart),
                   bytes.end());
  return rewritten;
}

}  // namespace veldrin::import
