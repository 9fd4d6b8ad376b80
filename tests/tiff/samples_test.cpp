// TIFF files written by real programs, each converted end to end: a refusal must end with
// its message and status, a conversion must decode to the expected pixels and palette.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

#include "mag/mag_decoder.h"
#include "platform/console.h"
#include "support/end_to_end.h"

namespace veldrin {
namespace {

using namespace end_to_end;

const std::string kSamples = std::string(VELDRIN_SOURCE_DIR) + "/tests/fixtures/samples/";

// Just enough JSON for the samples list: objects, arrays, strings, numbers, literals.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  std::string text;  // a string, or a number as written
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json& operator[](const std::string& key) const {
    const auto found = members.find(key);
    if (kind != Kind::kObject || found == members.end())
      throw std::runtime_error("no member " + key);
    return found->second;
  }
  bool has(const std::string& key) const { return members.count(key) != 0; }
  long number() const { return std::stol(text); }
};

class JsonReader {
 public:
  explicit JsonReader(std::string text) : text_(std::move(text)) {}

  Json document() {
    Json value = readValue();
    skipSpace();
    if (at_ != text_.size()) fail("text after the document");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("samples.json, byte " + std::to_string(at_) + ": " + what);
  }
  void skipSpace() {
    while (at_ < text_.size() &&
           std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
      ++at_;
  }
  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected ") + c);
  }

  Json readValue() {
    skipSpace();
    if (at_ >= text_.size()) fail("unexpected end");
    Json value;
    const char c = text_[at_];
    if (c == '{') {
      value.kind = Json::Kind::kObject;
      ++at_;
      if (take('}')) return value;
      do {
        skipSpace();
        const std::string key = readString();
        expect(':');
        value.members[key] = readValue();
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      value.kind = Json::Kind::kArray;
      ++at_;
      if (take(']')) return value;
      do value.items.push_back(readValue());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      value.kind = Json::Kind::kString;
      value.text = readString();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      value.kind = Json::Kind::kNumber;
      const std::size_t start = at_;
      while (at_ < text_.size() &&
             std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos) {
        ++at_;
      }
      value.text = text_.substr(start, at_ - start);
    } else {
      for (const char* word : {"true", "false", "null"}) {
        if (text_.compare(at_, std::strlen(word), word) == 0) {
          at_ += std::strlen(word);
          value.kind = word[0] == 'n' ? Json::Kind::kNull : Json::Kind::kBool;
          value.text = word;
          return value;
        }
      }
      fail("unknown value");
    }
    return value;
  }

  std::string readString() {
    if (at_ >= text_.size() || text_[at_] != '"') fail("expected a string");
    ++at_;
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        out += c;  // UTF-8 passes through as bytes
        continue;
      }
      if (at_ >= text_.size()) fail("unfinished escape");
      c = text_[at_++];
      switch (c) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u':
          out += test::utf8Of(readCodePoint());
          break;
        default:
          out += c;
          break;  // \" \\ \/
      }
    }
    if (at_ >= text_.size()) fail("unfinished string");
    ++at_;
    return out;
  }

  std::uint32_t readHex4() {
    if (at_ + 4 > text_.size()) fail("short \\u escape");
    const std::uint32_t value =
        static_cast<std::uint32_t>(std::stoul(text_.substr(at_, 4), nullptr, 16));
    at_ += 4;
    return value;
  }
  std::uint32_t readCodePoint() {
    const std::uint32_t first = readHex4();
    if (first < 0xD800 || first > 0xDBFF) return first;
    if (text_.compare(at_, 2, "\\u") != 0) fail("lone surrogate");
    at_ += 2;
    return 0x10000 + ((first - 0xD800) << 10) + (readHex4() - 0xDC00);
  }
  std::string text_;
  std::size_t at_ = 0;
};

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> gunzip(const std::string& path) {
  const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  for (int n; (n = gzread(file.get(), buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

const Json& samples() {
  static const Json list = JsonReader(readWhole(kSamples + "samples.json")).document()["samples"];
  return list;
}

TEST(RealWriterSamples, TheListNamesEveryFileOfTheFolder) {
  std::vector<std::string> listed;
  for (const Json& sample : samples().items) listed.push_back(sample["file"].text);
  std::vector<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(kSamples + "tiff")) {
    present.push_back("tiff/" + entry.path().filename().string());
  }
  std::sort(listed.begin(), listed.end());
  std::sort(present.begin(), present.end());
  EXPECT_EQ(listed, present);
}

TEST(RealWriterSamples, ConvertOrEndWithTheirMessage) {
  ASSERT_FALSE(samples().items.empty());
  for (const Json& sample : samples().items) {
    const std::string file = sample["file"].text;
    SCOPED_TRACE(file + " (" + sample["writer"].text + ")");
    const std::string name = std::filesystem::path(file).stem().string();
    const ScratchDirectory directory;
    directory.write(name + ".tif", readWhole(kSamples + file));
    const ProgramOutcome outcome = runLeavingInputs(directory, {name}, {name + ".tif"});
    const Json& expect = sample["expect"];
    EXPECT_EQ(outcome.status, expect["exit_status"].number()) << outcome.output;
    if (expect["action"].text == "refuse") {
      // The message is the last text printed, and no MAG file is left.
      const std::string message = withCrLf(toShiftJis(expect["message"].text + "\n"));
      ASSERT_GE(outcome.output.size(), message.size());
      EXPECT_EQ(outcome.output.substr(outcome.output.size() - message.size()), message);
      EXPECT_EQ(directory.entries(), std::vector<std::string>{name + ".tif"});
      continue;
    }
    ASSERT_TRUE(directory.exists(name + ".mag"));
    const std::string mag = directory.read(name + ".mag");
    ASSERT_EQ(expect["action"].text, "convert");
    const auto decoded =
        decodeMag(std::span(reinterpret_cast<const unsigned char*>(mag.data()), mag.size()));
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
    const DecodedMag& image = std::get<DecodedMag>(decoded);
    EXPECT_EQ(image.width, sample["width"].number());
    EXPECT_EQ(image.height, sample["height"].number());
    const std::vector<unsigned char> indices = gunzip(kSamples + sample["expected_indices"].text);
    ASSERT_EQ(indices.size(),
              static_cast<std::size_t>(sample["width"].number() * sample["height"].number()));
    EXPECT_EQ(firstDifference(image.pixels, indices, image.width), "");
    const std::string palette = readWhole(kSamples + sample["expected_palette"].text);
    ASSERT_EQ(palette.size(), 768u);
    for (std::size_t n = 0; n < 256; ++n) {
      const std::array<std::uint8_t, 3> want = {static_cast<std::uint8_t>(palette[3 * n]),
                                                static_cast<std::uint8_t>(palette[3 * n + 1]),
                                                static_cast<std::uint8_t>(palette[3 * n + 2])};
      EXPECT_EQ(image.palette[n], want) << "palette entry " << n;
    }
  }
}

}  // namespace
}  // namespace veldrin
