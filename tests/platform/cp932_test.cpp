#include "platform/cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp932_table.h"
#include "support/console_bytes.h"

namespace veldrin {
namespace {

using namespace std::string_view_literals;
using test::utf8Of;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
    out += ' ';
  }
  return out;
}

std::string shown(const std::optional<std::string>& bytes) {
  return bytes ? hex(*bytes) : "(none)";
}

// glibc's CP932 converter through iconv(3): an implementation independent of the table,
// asked one character at a time so that each refusal is seen on its own.
class GlibcCp932 {
 public:
  GlibcCp932() : cd_(::iconv_open("CP932", "UTF-8")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 in iconv");
  }
  ~GlibcCp932() { ::iconv_close(cd_); }
  GlibcCp932(const GlibcCp932&) = delete;
  GlibcCp932& operator=(const GlibcCp932&) = delete;

  std::optional<std::string> convert(std::string_view utf8) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string in(utf8);
    char out[16];
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* outPointer = out;
    std::size_t outLeft = sizeof out;
    if (::iconv(cd_, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(out, static_cast<std::size_t>(outPointer - out));
  }

 private:
  iconv_t cd_;
};

TEST(Cp932, ConvertsEveryKindOfCharacter) {
  struct Case {
    const char* what;
    std::string_view utf8;
    std::string_view want;
  };
  const Case cases[] = {
      {"empty", ""sv, ""sv},
      {"ASCII, backslash, tilde and NUL one to one", "a\\~\0\x7F Z"sv, "a\\~\0\x7F Z"sv},
      {"hiragana", "けの", "\x82\xAF\x82\xCC"},
      {"katakana", "コメント", "\x83\x52\x83\x81\x83\x93\x83\x67"},
      {"kanji", "山田", "\x8E\x52\x93\x63"},
      {"kanji and kana", "夕焼け", "\x97\x5B\x8F\xC4\x82\xAF"},
      {"half-width kana, first, middle and last", "｡ｱﾟ", "\xA1\xB1\xDF"},
      {"full-width letter and space", "Ａ　", "\x82\x60\x81\x40"},
      {"two characters, one code: wave dash and full-width tilde", "～〜", "\x81\x60\x81\x60"},
      {"two-byte UTF-8 with a double-byte form", "¢§", "\x81\x91\x81\x98"},
      {"NEC row 13", "①", "\x87\x40"},
      {"IBM extension, not its NEC-selected copy", "髙﨑ⅰ", "\xFB\xFC\xFA\xB1\xFA\x40"},
      {"JIS X 0208 before the NEC and IBM copies", "∵￢", "\x81\xE6\x81\xCA"},
      {"user-defined area, first and last", "\uE000\uE757", "\xF0\x40\xF9\xFC"},
      {"mixed", "A山ｱ1",
       "A\x8E\x52\xB1"
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> got = utf8ToCp932(c.utf8);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(hex(*got), hex(c.want));
  }
}

TEST(Cp932, RefusesCharactersWithoutACodeAndMalformedUtf8) {
  struct Case {
    const char* what;
    std::string_view utf8;
  };
  const Case cases[] = {
      {"emoji", "😀"},
      {"e acute", "é"},
      {"one character without a code refuses the whole text", "山田😀"},
      {"yen sign (0x5C is a backslash here)", "¥"},
      {"em dash (0x815C is U+2015)", "—"},
      {"C1 control", "\u0080"},
      {"private use just past the user-defined area", "\uE758"},
      {"private use that Python's cp932 gives 0xA0", "\uF8F0"},
      {"lone continuation byte", "\xB1"},
      {"continuation byte after a whole character", "a\x80"},
      {"overlong 'A' in two bytes", "\xC1\x81"},
      {"overlong 'A' in three bytes", "\xE0\x81\x81"},
      {"overlong NUL in two bytes", "\xC0\x80"},
      {"overlong '/' in four bytes", "\xF0\x80\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"five-byte form", "\xF8\x88\x80\x80\x80"},
      {"0xFF", "\xFF"},
      {"truncated at the end", "\xE5\xB1"},
      {"truncated before ASCII",
       "\xE5\xB1"
       "a"},
      {"two-byte lead before ASCII",
       "\xC2"
       "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(utf8ToCp932(c.utf8)), "(none)");
  }
}

TEST(Cp932, TableRowsAreSortedAndUnique) {
  const auto& rows = cp932_table::kRows;
  for (std::size_t i = 1; i < std::size(rows); ++i) {
    EXPECT_GT(rows[i].codePoint, rows[i - 1].codePoint) << "rows must be sorted for the lookup";
  }
}

// The table comes from Python's cp932 codec, which encodes the 373 IBM extension characters
// that code page 932 holds twice to their NEC-selected copy (0xED/0xEE rows); the generator
// moves them to the IBM copy (0xFA-0xFC) as Windows and glibc do, so they agree here.
//
// Where glibc and this table part, on purpose. glibc adds one-way compatibility mappings
// that Microsoft's table lacks (0x5C and 0x7E stay backslash and tilde here, and 0x815C is
// U+2015 HORIZONTAL BAR), and it drops the Unicode tag characters without a trace, where
// refusing the text keeps the caller's bytes instead.
struct Difference {
  std::uint32_t first;
  std::uint32_t last;
  std::string_view glibc;
};
constexpr Difference kDifferences[] = {
    {0x00A5, 0x00A5, "\x5C"},      // YEN SIGN
    {0x203E, 0x203E, "\x7E"},      // OVERLINE
    {0x2014, 0x2014, "\x81\x5C"},  // EM DASH
    {0xE0000, 0xE007F, ""},        // tag characters
};

TEST(Cp932, AgreesWithGlibcOnEveryCodePoint) {
  GlibcCp932 glibc;
  std::size_t held = 0;
  for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // not encodable in UTF-8
    const std::string utf8 = utf8Of(cp);
    const std::optional<std::string> ours = utf8ToCp932(utf8);
    const std::optional<std::string> theirs = glibc.convert(utf8);
    if (ours) ++held;
    const Difference* difference = nullptr;
    for (const Difference& d : kDifferences) {
      if (cp >= d.first && cp <= d.last) difference = &d;
    }
    if (difference != nullptr) {
      EXPECT_EQ(shown(ours), "(none)") << "U+" << std::hex << cp;
      EXPECT_EQ(shown(theirs), hex(difference->glibc)) << "U+" << std::hex << cp;
    } else if (ours != theirs) {
      ADD_FAILURE() << "U+" << std::hex << cp << ": " << shown(ours) << "vs glibc "
                    << shown(theirs);
    }
  }
  // ASCII, the half-width kana and every row: the comparison covered the whole table.
  EXPECT_EQ(held, 0x80 + 0x3F + std::size(cp932_table::kRows));
}

TEST(Cp932ToUtf8, DecodesEveryKindOfCode) {
  struct Case {
    const char* what;
    std::string_view cp932;
    std::string_view utf8;
  };
  const Case cases[] = {
      {"empty", ""sv, ""sv},
      {"ASCII, backslash, tilde and NUL one to one", "a\\~\0\x7F Z"sv, "a\\~\0\x7F Z"sv},
      {"kanji and kana", "\x8E\x52\x93\x63\x83\x52", "山田コ"},
      {"half-width katakana", "\xA1\xB1\xDF", "｡ｱﾟ"},
      {"a code two characters share: the largest", "\x81\x60\x81\x91", "～￠"},
      {"an NEC copy of a row 2 symbol", "\x87\x90", "≒"},
      {"an NEC-selected IBM extension", "\xED\x40", "纊"},
      {"the IBM copy of the same", "\xFA\x5C", "纊"},
      {"the first and last user-defined codes", "\xF0\x40\xF9\xFC", "\uE000\uE757"},
      {"bytes that are no character", "\x80\xA0\xFD\xFE\xFF", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a lone lead byte at the end", "ab\x82", "ab\uFFFD"},
      {"a lead byte before a blank keeps the blank", "\x82 ", "\uFFFD "},
      {"a lead byte with a trail outside the range", "\x82\xFDz", "\uFFFDz"},
      {"a lead byte without characters, before a trail byte of ASCII", "\x85\x40", "\uFFFD@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(cp932ToUtf8(c.cp932)), hex(c.utf8));
  }
}

// Every row read backwards gives its character, or for a shared code the largest one, and
// the text of any character converts there and back unchanged.
TEST(Cp932ToUtf8, ReadsBackWhatUtf8ToCp932Wrote) {
  for (const auto& row : cp932_table::kRows) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << row.codePoint);
    const std::string utf8 = utf8Of(row.codePoint);
    const std::string back = cp932ToUtf8(utf8ToCp932(utf8).value());
    std::uint32_t largest = row.codePoint;
    for (const auto& other : cp932_table::kRows) {
      if (other.code == row.code) largest = std::max<std::uint32_t>(largest, other.codePoint);
    }
    EXPECT_EQ(hex(back), hex(utf8Of(largest)));
  }
  const std::string text = "ユーザー名 ｺﾒﾝﾄ 髙﨑 ①Ⅹ ~\\ end";
  EXPECT_EQ(cp932ToUtf8(utf8ToCp932(text).value()), text);
}

// glibc's CP932 decoder, one code at a time: every single byte and every lead-trail pair
// decodes as glibc decodes it, and where glibc refuses, to U+FFFD.
TEST(Cp932ToUtf8, AgreesWithGlibcOnEveryCode) {
  const iconv_t cd = ::iconv_open("UTF-8", "CP932");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  const auto glibc = [cd](std::string in) -> std::string {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* outPointer = out;
    std::size_t outLeft = sizeof out;
    if (::iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1) ||
        ::iconv(cd, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) {
      // A refused pair: its lead byte, and an ASCII trail byte read on its own.
      const auto trail = static_cast<unsigned char>(in.back());
      return in.size() == 2 && trail < 0x80 ? "\uFFFD" + std::string(1, in.back()) : "\uFFFD";
    }
    return std::string(out, static_cast<std::size_t>(outPointer - out));
  };
  std::size_t decoded = 0;
  for (unsigned lead = 0; lead < 0x100; ++lead) {
    const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    if (!isLead) {
      const std::string byte(1, static_cast<char>(lead));
      EXPECT_EQ(hex(cp932ToUtf8(byte)), hex(glibc(byte))) << std::hex << lead;
      continue;
    }
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string ours = cp932ToUtf8(code);
      EXPECT_EQ(hex(ours), hex(glibc(code))) << std::hex << lead << ' ' << trail;
      if (!ours.starts_with("\uFFFD")) ++decoded;
    }
  }
  ::iconv_close(cd);
  // The rows' codes (the user-defined area among them) and the codes only decoded.
  std::set<std::uint16_t> codes;
  for (const auto& row : cp932_table::kRows) codes.insert(row.code);
  EXPECT_EQ(decoded, codes.size() + std::size(cp932_table::kDecodeOnly));
}

TEST(ShiftJisCut, KeepsDoubleByteCharactersWhole) {
  struct Case {
    const char* what;
    std::string_view bytes;
    std::size_t limit;
    std::size_t want;
  };
  const Case cases[] = {
      {"lead byte at the limit's last place", "0123456789ABCDEFG\x8E\x52"sv, 18, 17},
      {"whole character up to the limit",
       "0123456789ABCDEFG\x8E\x52"
       "X"sv,
       19, 19},
      {"trail byte that looks like a lead", "\x88\x9F\x88\x9F"sv, 2, 2},
      {"lead after a trail that looks like a lead", "\x88\x9F\x88\x9F"sv, 3, 2},
      {"trail byte in the ASCII range", "\x95\x5C\x95\x5C"sv, 3, 2},
      {"high lead byte", "a\xFC\x40"sv, 2, 1},
      {"half-width kana are single bytes", "\xA1\xB1\xDF\xB1"sv, 3, 3},
      {"lead after half-width kana", "\xDF\xE0\x40"sv, 2, 1},
      {"0x80, 0xA0 and 0xFD-0xFF are single bytes", "\x80\xA0\xFD\xFE\xFF\x41"sv, 5, 5},
      {"limit zero", "ab"sv, 0, 0},
      {"limit beyond the size", "ab"sv, 18, 2},
      {"limit equal to the size", "a\x8E\x52"sv, 3, 3},
      {"empty", ""sv, 5, 0},
      {"short text ending in a lone lead is kept", "a\x81"sv, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shiftJisCut(c.bytes, c.limit), c.want);
  }
}

// Converted text cut at every limit ends on a character boundary, the last one within it.
TEST(ShiftJisCut, CutsConvertedTextOnlyBetweenCharacters) {
  const char* const characters[] = {"山", "田", "ｱ", "A", "ﾀ", "髙", "\\", "①", "ﾟ", "〜"};
  std::string text;
  std::vector<std::size_t> boundaries{0};
  for (const char* character : characters) {
    text += utf8ToCp932(character).value();
    boundaries.push_back(text.size());
  }
  for (std::size_t limit = 0; limit <= text.size() + 1; ++limit) {
    SCOPED_TRACE(limit);
    std::size_t want = 0;
    for (const std::size_t b : boundaries) {
      if (b <= limit) want = b;
    }
    EXPECT_EQ(shiftJisCut(text, limit), want);
  }
}

}  // namespace
}  // namespace veldrin
