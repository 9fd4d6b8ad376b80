#include "platform/cp932.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/cp932_table.h"

namespace veldrin {
namespace {

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
constexpr std::uint32_t kHalfWidthKanaFirst = 0xFF61;
constexpr std::uint32_t kHalfWidthKanaLast = 0xFF9F;
constexpr unsigned kHalfWidthKanaByte = 0xA1;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence at text[i] and advances i past it; nothing when it is malformed. The
// smallest code point for each length rules out overlong forms, which could otherwise
// smuggle a byte such as '/' or NUL past a check made on the decoded text.
std::optional<std::uint32_t> nextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t extra = 0;
  std::uint32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    smallest = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte without a lead, or 0xF8-0xFF
  }
  if (text.size() - i <= extra) return std::nullopt;
  std::uint32_t cp = lead & (0x3Fu >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if (!isContinuation(byte)) return std::nullopt;
    cp = (cp << 6) | (byte & 0x3Fu);
  }
  if (cp < smallest || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

std::optional<std::uint16_t> doubleByteCode(std::uint32_t codePoint) {
  const auto& rows = cp932_table::kRows;
  const auto* end = std::end(rows);
  const auto* row =
      std::lower_bound(std::begin(rows), end, codePoint,
                       [](const auto& r, std::uint32_t cp) { return r.codePoint < cp; });
  if (row == end || row->codePoint != codePoint) return std::nullopt;
  return row->code;
}

bool isLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

constexpr std::uint32_t kReplacement = 0xFFFD;

// Every double-byte code with its character, sorted by code: the table's rows read
// backwards, where the last row of a shared code (its largest code point) wins, and the
// codes no row gives. Built once; read-only after.
const std::vector<cp932_table::Row>& rowsByCode() {
  static const std::vector<cp932_table::Row> rows = [] {
    std::vector<cp932_table::Row> all(std::begin(cp932_table::kRows), std::end(cp932_table::kRows));
    all.insert(all.end(), std::begin(cp932_table::kDecodeOnly), std::end(cp932_table::kDecodeOnly));
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.code < b.code; });
    std::vector<cp932_table::Row> unique;
    for (const auto& row : all) {
      if (!unique.empty() && unique.back().code == row.code) {
        unique.back().codePoint = std::max(unique.back().codePoint, row.codePoint);
      } else {
        unique.push_back(row);
      }
    }
    return unique;
  }();
  return rows;
}

std::optional<std::uint32_t> doubleByteCharacter(unsigned lead, unsigned trail) {
  if (!isTrailByte(static_cast<unsigned char>(trail))) return std::nullopt;
  const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
  const auto& rows = rowsByCode();
  const auto row = std::lower_bound(rows.begin(), rows.end(), code,
                                    [](const auto& r, std::uint16_t c) { return r.code < c; });
  if (row == rows.end() || row->code != code) return std::nullopt;
  return row->codePoint;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {  // every character of code page 932 lies in the BMP
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::optional<std::string> utf8ToCp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<std::uint32_t> cp = nextCodePoint(utf8, i);
    if (!cp) return std::nullopt;
    if (*cp < 0x80) {
      out.push_back(static_cast<char>(*cp));
    } else if (*cp >= kHalfWidthKanaFirst && *cp <= kHalfWidthKanaLast) {
      out.push_back(static_cast<char>(*cp - kHalfWidthKanaFirst + kHalfWidthKanaByte));
    } else {
      const std::optional<std::uint16_t> code = doubleByteCode(*cp);
      if (!code) return std::nullopt;
      out.push_back(static_cast<char>(*code >> 8));
      out.push_back(static_cast<char>(*code & 0xFF));
    }
  }
  return out;
}

std::string cp932ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else if (byte >= kHalfWidthKanaByte && byte <= 0xDF) {
      appendUtf8(out, kHalfWidthKanaFirst + (byte - kHalfWidthKanaByte));
    } else if (!isLeadByte(byte) || i + 1 == bytes.size()) {
      appendUtf8(out, kReplacement);
    } else {
      const auto trail = static_cast<unsigned char>(bytes[i + 1]);
      const std::optional<std::uint32_t> cp = doubleByteCharacter(byte, trail);
      appendUtf8(out, cp.value_or(kReplacement));
      // A trail that does not decode is taken with its lead, unless it is ASCII: a stray
      // lead byte then costs no letter after it.
      if (cp || trail >= 0x80) ++i;
    }
  }
  return out;
}

std::size_t shiftJisCut(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes.size();
  std::size_t whole = 0;
  while (whole < limit) {
    const std::size_t length = isLeadByte(static_cast<unsigned char>(bytes[whole])) ? 2 : 1;
    if (length > limit - whole) break;
    whole += length;
  }
  return whole;
}

}  // namespace veldrin
