// veldrin-import on hostile and damaged input, end to end: every run ends within its time,
// within a memory bound, with its status, and leaves no output and no temporary file. And
// the other side of the same loader: standard input from a pipe, warnings folded into one
// line, the frames of a GIF.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/import_pictures.h"

namespace veldrin::test {
namespace {

using Channels = std::vector<std::uint8_t>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // its shadow memory takes terabytes of address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// More than a small run needs (ImageMagick, for BMP, takes most of it), far less than any
// of these inputs took before it was bounded.
constexpr int kMemoryKilobytes = 400 * 1024;

void put32(std::string& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift & 0xFF);
}

// A PNG chunk; with `goodCrc` false its check value is off by one, which libpng warns about
// (for an ancillary chunk) and then skips.
std::string pngChunk(const std::string& type, const std::string& data, bool goodCrc = true) {
  std::string chunk;
  put32(chunk, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  chunk += body;
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  put32(chunk, goodCrc ? crc : crc + 1);
  return chunk;
}

// A PNG of 2 KB that claims 65000 x 65000 pixels: its first rows, all black, compress to
// almost nothing.
std::string pngBomb() {
  std::string header;
  put32(header, 65000);
  put32(header, 65000);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string rows(65000 * 3 + 1, '\0');
  rows = rows + rows + rows + rows;
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 9);
  packed.resize(size);
  return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("IDAT", packed) +
         pngChunk("IEND", "");
}

// An image block of a GIF of two colours, every pixel `index`: each code 3 bits, a clear
// code before every two pixels so that the code size never grows.
std::string gifImage(int width, int height, int index) {
  std::vector<int> codes;
  for (int pixel = 0; pixel < width * height; ++pixel) {
    if (pixel % 2 == 0) codes.push_back(4);
    codes.push_back(index);
  }
  codes.push_back(5);
  std::string data;
  std::uint32_t bits = 0;
  int held = 0;
  for (const int code : codes) {
    bits |= static_cast<std::uint32_t>(code) << held;
    held += 3;
    while (held >= 8) {
      data += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      held -= 8;
    }
  }
  if (held > 0) data += static_cast<char>(bits & 0xFF);
  std::string block = ",";
  block += std::string("\0\0\0\0", 4);
  block += static_cast<char>(width);
  block += '\0';
  block += static_cast<char>(height);
  block += '\0';
  block += '\0';  // no local palette
  block += '\x02';
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::string part = data.substr(at, 255);
    block += static_cast<char>(part.size());
    block += part;
  }
  block += '\0';
  return block;
}

// A GIF of 16 x 16 pixels whose frames are all of the given colours, in turn: 0 black,
// 1 white.
std::string gifOfFrames(const std::vector<int>& frames) {
  std::string gif = "GIF89a";
  gif += std::string("\x10\x00\x10\x00\xf0\x00\x00", 7);  // 16 x 16, a palette of 2
  gif += std::string("\x00\x00\x00\xff\xff\xff", 6);
  gif += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (const int index : frames) {
    gif += std::string("\x21\xf9\x04\x00\x00\x00\x00\x00", 8);
    gif += gifImage(16, 16, index);
  }
  return gif + ";";
}

Picture photoLike(int width, int height) {
  return makePicture(width, height, 3, [&](int x, int y) {
    return Channels{static_cast<std::uint8_t>(x * 255 / width),
                    static_cast<std::uint8_t>((x * 31 + y * 17) % 256),
                    static_cast<std::uint8_t>(y * 255 / height)};
  });
}

class HostileInput : public ::testing::Test {
 protected:
  ScratchDirectory folder;

  // A half of a picture libvips writes: the first half of its bytes.
  void writeHalf(const std::string& file, const std::string& half) {
    savePicture(photoLike(300, 200), folder.pathOf(file));
    const std::string whole = folder.read(file);
    folder.write(half, whole.substr(0, whole.size() / 2));
    std::filesystem::remove(folder.pathOf(file));
  }

  // A shell line run with the memory bound, its status and output.
  ProgramOutcome runBounded(const std::string& line) const {
    const std::string bound =
        kSanitized ? "" : "ulimit -v " + std::to_string(kMemoryKilobytes) + " && ";
    return runExecutable("/bin/sh", {"-c", bound + line, VELDRIN_IMPORT_BINARY},
                         programEnvironment(), folder.path());
  }
};

TEST_F(HostileInput, EveryRunEndsSoonWithinItsMemoryAndLeavesNothing) {
  folder.write("header.ppm", "P3\n2048 65535\n255\n1 2 3\n");
  folder.write("fewer.ppm", "P3\n2000 2000\n255\n1 2 3\n");  // under the limit, all but missing
  folder.write("zero.ppm", "P6\n0 4\n255\nxxxx");            // libvips sets the width 0 and warns
  folder.write("bomb.png", pngBomb());
  folder.write("bomb.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\">"
               "<rect width=\"100000\" height=\"100000\" fill=\"red\"/></svg>");
  folder.write("notes.pdf", "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
  writeHalf("full.png", "half.png");
  writeHalf("full.jpg", "half.jpg");
  writeHalf("full.gif", "half.gif");
  writeHalf("full.tif", "half.tif");
  ASSERT_EQ(::mkfifo(folder.pathOf("fifo.png").c_str(), 0600), 0);
  const std::vector<std::string> inputs = folder.entries();

  struct Case {
    const char* what;
    std::string line;  // after the memory bound; "$0" is veldrin-import
    int status;
    std::string start;  // the message begins so; libvips's own words may follow
    double seconds;
  };
  const std::string regularOnly = "; veldrin-import reads regular files and - (standard input)\n";
  const Case cases[] = {
      {"the PPM header", "exec \"$0\" header.ppm out.mag", 4,
       "veldrin-import: 'header.ppm' is 2048 x 65535 pixels, more than the 100000000 that "
       "--max-pixels allows; --max-pixels N raises the limit\n",
       5},
      {"the PPM header with the limit raised",
       "exec \"$0\" --max-pixels 200000000 header.ppm out.mag", 4,
       "veldrin-import: 'header.ppm' is damaged: its data end early; rows 1 to 65535 of 65535 "
       "(100 %) are missing (--accept-damaged keeps what can be read)\n",
       5},
      {"a PPM of all but missing data", "exec \"$0\" --accept-damaged fewer.ppm out.mag", 4,
       "veldrin-import: 'fewer.ppm' is damaged: its data end before the first row\n", 5},
      {"a PPM of no width", "exec \"$0\" zero.ppm out.mag", 4,
       "veldrin-import: 'zero.ppm' is damaged: ", 5},
      {"a PNG bomb", "exec \"$0\" bomb.png out.mag", 4,
       "veldrin-import: 'bomb.png' is 65000 x 65000 pixels, more than the 100000000 that "
       "--max-pixels allows; --max-pixels N raises the limit\n",
       5},
      {"an SVG bomb", "exec \"$0\" bomb.svg out.mag", 4,
       "veldrin-import: 'bomb.svg' is 100000 x 100000 pixels, more than the 100000000 that "
       "--max-pixels allows; --max-pixels N raises the limit\n",
       5},
      {"a PDF, which is no picture veldrin-import takes", "exec \"$0\" notes.pdf out.mag", 4,
       "veldrin-import: 'notes.pdf' is not a picture that can be read: ", 5},
      {"/dev/zero", "exec \"$0\" /dev/zero out.mag", 3,
       "veldrin-import: cannot read '/dev/zero': it is a device" + regularOnly, 5},
      {"/dev/zero through a pipe", "head -c 50000000 /dev/zero | \"$0\" - out.mag", 4,
       "veldrin-import: standard input is not a picture that can be read: it is of no kind "
       "veldrin-import reads\n",
       5},
      {"an endless PNG through a pipe",
       "{ printf '\\211PNG\\r\\n\\032\\n'; head -c 50000000 /dev/zero; } | \"$0\" --max-pixels "
       "1000 "
       "- out.mag",
       4,
       "veldrin-import: standard input holds more than 16785216 bytes, more than a picture of at "
       "most 1000 pixels needs; --max-pixels N raises the limit\n",
       5},
      {"a FIFO without a writer", "exec \"$0\" fifo.png out.mag", 3,
       "veldrin-import: cannot read 'fifo.png': it is a FIFO" + regularOnly, 5},
      {"half a PNG", "exec \"$0\" half.png out.mag", 4,
       "veldrin-import: 'half.png' is damaged: ", 5},
      {"half a JPEG", "exec \"$0\" half.jpg out.mag", 4,
       "veldrin-import: 'half.jpg' is damaged: ", 5},
      {"half a GIF", "exec \"$0\" half.gif out.mag", 4,
       "veldrin-import: 'half.gif' is damaged: ", 5},
      {"half a TIFF", "exec \"$0\" half.tif out.mag", 4,
       "veldrin-import: 'half.tif' is damaged: ", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    const ProgramOutcome outcome = runBounded(c.line);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), kSanitized ? 5 * c.seconds : c.seconds);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors.substr(0, c.start.size()), c.start);
    EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << "one line";
    EXPECT_EQ(folder.entries(), inputs) << "no output and no temporary file";
  }
}

// A damaged picture is refused by default and says how much of it could not be read; with
// --accept-damaged it is converted, with a note that says so.
TEST_F(HostileInput, AcceptDamagedConvertsWhatCouldBeReadAndSaysHowMuchWasMissing) {
  writeHalf("full.png", "half.png");
  folder.write("short.ppm", "P6\n4 4\n255\n" + std::string(4 * 3 * 3, '\x80'));  // 3 of 4 rows
  struct Case {
    const char* file;
    std::string refusal;
    std::string note;  // --accept-damaged
  };
  const Case cases[] = {
      {"half.png",
       "veldrin-import: 'half.png' is damaged: ", "veldrin-import: note: 'half.png' is damaged ("},
      {"short.ppm",
       "veldrin-import: 'short.ppm' is damaged: its data end early; rows 4 to 4 of 4 (25 %) are "
       "missing (--accept-damaged keeps what can be read)\n",
       "veldrin-import: note: 'short.ppm' is damaged: its data end early; rows 4 to 4 of 4 (25 "
       "%) were missing and are black\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ProgramOutcome outcome = runBounded(std::string("exec \"$0\" ") + c.file + " out.mag");
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.errors.substr(0, c.refusal.size()), c.refusal);
    EXPECT_NE(outcome.errors.find(" (--accept-damaged keeps what can be read)\n"),
              std::string::npos);
    EXPECT_FALSE(folder.exists("out.mag"));

    outcome = runBounded(std::string("exec \"$0\" --accept-damaged ") + c.file + " out.mag");
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors.substr(0, c.note.size()), c.note);
    const DecodedMag mag = decodeMagFile(folder.pathOf("out.mag"));
    std::filesystem::remove(folder.pathOf("out.mag"));
    if (std::string(c.file) == "short.ppm") {
      const Picture shown = rgbOf(mag);
      ASSERT_EQ(shown.height, 4);
      EXPECT_EQ(Channels(shown.at(1, 2), shown.at(1, 2) + 3), Channels(3, 0x80));
      EXPECT_EQ(Channels(shown.at(1, 3), shown.at(1, 3) + 3), Channels(3, 0));
    } else {
      EXPECT_EQ(mag.width, 300);
      EXPECT_EQ(mag.height, 200);
      // The rows missing are there, and the note says how many of them there were.
      EXPECT_NE(outcome.errors.find(" of 200 ("), std::string::npos) << outcome.errors;
    }
  }
}

TEST_F(HostileInput, ReadsStandardInputFromAPipe) {
  savePicture(photoLike(64, 40), folder.pathOf("pic.png"));
  const ProgramOutcome outcome = runBounded("cat pic.png | \"$0\" - out.mag");
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors, "");
  const DecodedMag mag = decodeMagFile(folder.pathOf("out.mag"));
  EXPECT_EQ(mag.width, 64);
  EXPECT_EQ(mag.height, 40);
  // The same bytes as from the file itself.
  const ProgramOutcome direct = runBounded("exec \"$0\" pic.png direct.mag");
  ASSERT_EQ(direct.status, 0) << direct.errors;
  EXPECT_EQ(folder.read("out.mag"), folder.read("direct.mag"));
  const ProgramOutcome empty = runBounded("\"$0\" - out2.mag </dev/null");
  EXPECT_EQ(empty.status, 4);
  EXPECT_EQ(empty.errors, "veldrin-import: standard input is empty: it holds no picture\n");
}

TEST_F(HostileInput, FoldsLibvipsWarningsIntoOneLineNamingThePicture) {
  savePicture(photoLike(64, 40), folder.pathOf("clean.png"));
  const std::string clean = folder.read("clean.png");
  const std::string afterHeader = clean.substr(0, 33);  // signature and IHDR
  std::string chunks;
  for (const char* type : {"tEXt", "zTXt", "tEXt"}) chunks += pngChunk(type, "Comment\0x", false);
  folder.write("page.png", afterHeader + chunks + clean.substr(33));
  const ProgramOutcome outcome = runBounded("exec \"$0\" page.png out.mag");
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  // The same warning twice counts once.
  EXPECT_EQ(outcome.errors, "veldrin-import: page.png: warning: tEXt: CRC error (and 1 more)\n");
  const ProgramOutcome none = runBounded("exec \"$0\" clean.png clean.mag");
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.errors, "");
}

TEST_F(HostileInput, UsesTheFirstFrameOrThePageAskedForAndSaysSo) {
  folder.write("two.gif", gifOfFrames({0, 1}));
  std::vector<int> many(3000, 0);
  many.back() = 1;
  folder.write("many.gif", gifOfFrames(many));
  struct Case {
    std::string arguments;
    int status;
    std::string errors;
    int grey;  // of every pixel of the MAG file
  };
  const Case cases[] = {
      {"two.gif", 0,
       "veldrin-import: note: 'two.gif': uses the first of 2 frames; --page N takes another\n", 0},
      {"--page 1 two.gif", 0, "veldrin-import: note: 'two.gif': uses frame 2 of 2 (--page 1)\n",
       255},
      {"--page 2 two.gif", 4,
       "veldrin-import: 'two.gif' has 2 frames; --page 2 asks for number 3\n", -1},
      {"many.gif", 0,
       "veldrin-import: note: 'many.gif': uses the first of 3000 frames; --page N takes another\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto start = std::chrono::steady_clock::now();
    const ProgramOutcome outcome = runBounded("exec \"$0\" " + c.arguments + " out.mag");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), kSanitized ? 25 : 5);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    EXPECT_EQ(outcome.errors, c.errors);
    if (c.grey < 0) {
      EXPECT_FALSE(folder.exists("out.mag"));
      continue;
    }
    const Picture shown = rgbOf(decodeMagFile(folder.pathOf("out.mag")));
    ASSERT_EQ(shown.width, 16);
    for (const std::uint8_t channel : shown.pixels) ASSERT_EQ(channel, c.grey);
    std::filesystem::remove(folder.pathOf("out.mag"));
  }
  // A picture of one page has no other.
  savePicture(photoLike(8, 8), folder.pathOf("one.png"));
  const ProgramOutcome other = runBounded("exec \"$0\" --page 1 one.png out.mag");
  EXPECT_EQ(other.status, 4);
  EXPECT_EQ(other.errors,
            "veldrin-import: 'one.png' holds one picture; --page 1 asks for another\n");
}

}  // namespace
}  // namespace veldrin::test
