// The program's encoder (whole lines at once, wide compares) against the plain one that
// goes unit by unit: on many random images both must leave the same store, the same
// header counts and the same console bytes, down to the byte behind the packed flag B.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "encoder/bands/band_encoder.h"
#include "encoder/encoder.h"
#include "encoder/geometry.h"
#include "encoder/progress_lines.h"
#include "encoder/reference_encoder.h"
#include "platform/files.h"
#include "support/mag_conversion.h"
#include "support/program_run.h"
#include "tiff/image_data.h"

namespace veldrin {
namespace {

struct Outcome {
  std::optional<Message> failure;
  std::string console;
  ImageStore store;
  MagHeader header;
  BandOutput bands;
};

using Encode = std::function<void(LineSource&, const PictureGeometry&, Console&, ImageStore&,
                                  MagHeader&, BandOutput&)>;

// The program's encoder with the given kernel in both passes, on so many threads.
Encode withKernel(LineKernel kernel, unsigned threads = 1) {
  return [kernel, threads](LineSource& lines, const PictureGeometry& picture, Console& console,
                           ImageStore& store, MagHeader& header, BandOutput& bands) {
    bands = encodeImage(lines, picture, console, store, header, kernel, threads).bands;
  };
}

// The plain encoder, the yardstick.
const Encode plainEncoder = [](LineSource& lines, const PictureGeometry& picture, Console& console,
                               ImageStore& store, MagHeader& header, BandOutput&) {
  encodeImageReference(lines, picture, console, store, header);
};

const char* nameOf(LineKernel kernel) { return kernel == LineKernel::kAvx2 ? "AVX2" : "portable"; }

Outcome run(Encode encode, InputStream& input, const ImageInfo& info, ConsoleEncoding encoding) {
  Outcome outcome;
  StringSink sink;
  Console console(sink, encoding);
  ImageData data(input, info);
  outcome.store = allocateImageStore(info.geometry());
  try {
    encode(data, info.geometry(), console, outcome.store, outcome.header, outcome.bands);
  } catch (const Failure& failure) {
    outcome.failure = failure.message();
  }
  outcome.console = sink.text;
  return outcome;
}

Outcome run(Encode encode, const std::vector<unsigned char>& pixels, const ImageInfo& info,
            ConsoleEncoding encoding) {
  MemoryInput input(pixels);
  return run(std::move(encode), input, info, encoding);
}

std::vector<unsigned char> joined(const std::vector<std::span<const unsigned char>>& pieces) {
  std::vector<unsigned char> bytes;
  for (const auto piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

void expectSameOutcome(const Outcome& fast, const Outcome& plain, const ImageInfo& info) {
  EXPECT_EQ(fast.failure, plain.failure);
  EXPECT_EQ(fast.console, plain.console);
  EXPECT_EQ(fast.header.pixelDataSize, plain.header.pixelDataSize);
  EXPECT_EQ(fast.header.flagBSize, plain.header.flagBSize);
  EXPECT_EQ(fast.store.flagACount, plain.store.flagACount);
  const auto fastChunks = fast.bands.holdsBands() ? fast.bands.pixelData : fast.store.chunks();
  const auto plainChunks = plain.store.chunks();
  if (!fast.bands.holdsBands()) {  // chunks of 30000 bytes, as the plain encoder fills them
    ASSERT_EQ(fastChunks.size(), plainChunks.size());
    EXPECT_EQ(fastChunks.back().size(), plainChunks.back().size());
  }
  EXPECT_TRUE(joined(fastChunks) == joined(plainChunks)) << "pixel data differ";
  // After a failure the flags are never written; the program packs them line by line while
  // the plain encoder has packed none yet.
  if (plain.failure) return;
  EXPECT_TRUE(fast.store.flagA == plain.store.flagA) << "flag A buffers differ";
  // The packed bytes and the one behind them, which an odd count writes to the file. The
  // plain encoder leaves raw flags after that; the program never holds them.
  const std::size_t size = plain.header.flagBSize;
  const auto kept =
      static_cast<std::ptrdiff_t>(std::min<std::size_t>(size + 1, plain.store.flagB.size()));
  if (fast.bands.holdsBands()) {
    const std::vector<unsigned char> packed = joined(fast.bands.flagB);
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), plain.store.flagB.begin(),
                           plain.store.flagB.begin() + static_cast<std::ptrdiff_t>(size)))
        << "packed flag B bytes differ";
    if (size < plain.store.flagB.size()) {
      EXPECT_EQ(fast.bands.flagBBehind, plain.store.flagB[size]) << "the byte behind flag B";
    }
  } else {
    EXPECT_TRUE(std::equal(fast.store.flagB.begin(), fast.store.flagB.begin() + kept,
                           plain.store.flagB.begin()))
        << "flag B buffers differ";
  }
  // And the sections as the writer takes them.
  const EncoderGeometry geometry = encoderGeometry(info.geometry());
  const MagSections fastSections = encodedSections(geometry, fast.store, fast.header, fast.bands);
  const MagSections plainSections = encodedSections(geometry, plain.store, plain.header);
  EXPECT_TRUE(joined(fastSections.flagB) == joined(plainSections.flagB))
      << "flag B sections differ";
  EXPECT_TRUE(joined(fastSections.pixelChunks) == joined(plainSections.pixelChunks))
      << "pixel data sections differ";
}

enum class Kind { kNoise, kTiles, kRuns };

// Few colours so that copies happen at every position; tiles whose periods make the far
// positions win; runs that keep a preferred candidate over many lines and then break it.
std::vector<unsigned char> makePixels(Kind kind, int width, int height, std::mt19937& random) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height));
  const int colours = 1 + static_cast<int>(random() % 4);
  const int periodX = 1 << (random() % 5);
  const int periodY = 1 << (random() % 5);
  std::vector<unsigned char> tile(static_cast<std::size_t>(periodX * periodY));
  for (auto& p : tile) p = static_cast<unsigned char>(random() % static_cast<unsigned>(colours));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char& p = pixels[static_cast<std::size_t>(y * width + x)];
      switch (kind) {
        case Kind::kNoise:
          p = static_cast<unsigned char>(random() % static_cast<unsigned>(colours));
          break;
        case Kind::kTiles:
          p = tile[static_cast<std::size_t>(y % periodY * periodX + x % periodX)];
          if (random() % 64 == 0) p = static_cast<unsigned char>(random());  // a stray pixel
          break;
        case Kind::kRuns:
          p = static_cast<unsigned char>(x / (periodX * 4) + (random() % 97 == 0 ? 1 : 0));
          break;
      }
    }
  }
  return pixels;
}

TEST(FastPath, MatchesThePlainEncoderOnRandomImages) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    const auto kind = static_cast<Kind>(round % 3);
    // Widths 4k and 4k + 2, from 2 up to lines wider than one lane group; now and then the
    // widest line the tables hold.
    int width = 2 * (1 + static_cast<int>(random() % 60));
    if (round % 50 == 7) width = 2048 - 2 * static_cast<int>(random() % 2);
    const int height = 1 + static_cast<int>(random() % 40);
    const std::vector<unsigned char> pixels = makePixels(kind, width, height, random);
    const ImageInfo info = test::imageInfoFor(width, height);
    const auto encoding = round % 5 == 0 ? ConsoleEncoding::kUtf8 : ConsoleEncoding::kShiftJis;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << " x " << height
                                    << ", kind " << static_cast<int>(kind));
    const Outcome plain = run(plainEncoder, pixels, info, encoding);
    for (const LineKernel kernel : availableLineKernels()) {
      SCOPED_TRACE(nameOf(kernel));
      expectSameOutcome(run(withKernel(kernel), pixels, info, encoding), plain, info);
    }
    if (HasFailure()) return;  // one broken image tells enough
  }
}

TEST(FastPath, MatchesThePlainEncoderWhereTheImageDataEndEarly) {
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    const int width = 2 * (1 + static_cast<int>(random() % 40));
    const int height = 1 + static_cast<int>(random() % 20);
    std::vector<unsigned char> pixels = makePixels(Kind::kNoise, width, height, random);
    pixels.resize(random() % pixels.size());  // cut anywhere, inside a unit too
    const ImageInfo info = test::imageInfoFor(width, height);
    SCOPED_TRACE(testing::Message()
                 << width << " x " << height << ", " << pixels.size() << " bytes");
    const Outcome plain = run(plainEncoder, pixels, info, ConsoleEncoding::kShiftJis);
    ASSERT_EQ(plain.failure, Message::kImageDataEndedEarly);
    for (const LineKernel kernel : availableLineKernels()) {
      SCOPED_TRACE(nameOf(kernel));
      expectSameOutcome(run(withKernel(kernel), pixels, info, ConsoleEncoding::kShiftJis), plain,
                        info);
    }
  }
}

TEST(FastPath, MatchesThePlainEncoderOnImagesOfManyPixelChunks) {
  // Mostly stored units: the pixel data cross many chunk borders within a line.
  std::mt19937 random(99);
  for (const int width : {2048, 1366, 202}) {
    const int height = 70;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height));
    for (auto& p : pixels) p = static_cast<unsigned char>(random() % (width == 202 ? 3 : 256));
    const ImageInfo info = test::imageInfoFor(width, height);
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const Outcome plain = run(plainEncoder, pixels, info, ConsoleEncoding::kShiftJis);
    for (const LineKernel kernel : availableLineKernels()) {
      SCOPED_TRACE(nameOf(kernel));
      expectSameOutcome(run(withKernel(kernel), pixels, info, ConsoleEncoding::kShiftJis), plain,
                        info);
    }
  }
}

TEST(FastPath, MatchesThePlainEncoderOnAnyNumberOfThreads) {
  // Bands of lines on their own threads: noise, where the choices of a band's first line
  // are soon those of the band above; tiles and runs, where a preferred candidate holds
  // down a column for long and many bands are encoded again; widths with padded columns,
  // the widest line, bands of unequal heights and more threads than bands.
  struct Shape {
    int width;
    int height;
  };
  const Shape shapes[] = {{128, 130},  {258, 200}, {640, 400},  {1282, 400},
                          {2048, 129}, {644, 900}, {2046, 385}, {96, 1000}};
  std::mt19937 random(31);
  int round = 0;
  for (const Shape& shape : shapes) {
    const auto kind = static_cast<Kind>(round++ % 3);
    const std::vector<unsigned char> pixels = makePixels(kind, shape.width, shape.height, random);
    const ImageInfo info = test::imageInfoFor(shape.width, shape.height);
    const Outcome plain = run(plainEncoder, pixels, info, ConsoleEncoding::kShiftJis);
    for (const unsigned threads : {2u, 3u, 64u}) {
      SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height << ", kind "
                                      << static_cast<int>(kind) << ", " << threads << " threads");
      ASSERT_GE(bandCount(encoderGeometry(info.geometry()), threads), 2u);
      for (const LineKernel kernel : availableLineKernels()) {
        SCOPED_TRACE(nameOf(kernel));
        const Outcome fast =
            run(withKernel(kernel, threads), pixels, info, ConsoleEncoding::kShiftJis);
        EXPECT_TRUE(fast.bands.holdsBands());
        expectSameOutcome(fast, plain, info);
      }
    }
    if (HasFailure()) return;
  }
}

TEST(FastPath, BandsSplitOffTheBandsOfOtherThreadsAndStillMatch) {
  // One band at the start for four threads: the three left without one take shares of
  // what is left of it, and shares of those. Whether they find enough left depends on
  // how the threads run (on a loaded machine the first thread may finish the band before
  // the others look), so one of some tries must show a split; every try must give the
  // plain encoder's bytes.
  const int width = 2048;
  const int height = 2048;
  std::mt19937 random(17);
  for (const Kind kind : {Kind::kNoise, Kind::kRuns}) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind));
    const std::vector<unsigned char> pixels = makePixels(kind, width, height, random);
    const ImageInfo info = test::imageInfoFor(width, height);
    const Outcome plain = run(plainEncoder, pixels, info, ConsoleEncoding::kShiftJis);
    const Encode oneBandAtStart = [](LineSource& lines, const PictureGeometry& image,
                                     Console& console, ImageStore& store, MagHeader& header,
                                     BandOutput& bands) {
      ASSERT_TRUE(encodeInBands(lines, encoderGeometry(image), console, store, header,
                                availableLineKernels().back(), 4, bands, 1));
    };
    bool split = false;
    for (int attempt = 0; attempt < 20 && !split; ++attempt) {
      const Outcome fast = run(oneBandAtStart, pixels, info, ConsoleEncoding::kShiftJis);
      expectSameOutcome(fast, plain, info);
      split = fast.bands.flagB.size() > 1;
    }
    EXPECT_TRUE(split) << "no thread took part of another's band";
  }
}

TEST(FastPath, BandsReadTheImageDataOfAFileWhereTheyLie) {
  // The threads read the file at the places of the lines: image data behind other bytes, in
  // one run or in strips side by side; strips apart are read by one thread.
  const int width = 644;
  const int height = 600;
  std::mt19937 random(5);
  const std::vector<unsigned char> pixels = makePixels(Kind::kNoise, width, height, random);
  const std::size_t own = static_cast<std::size_t>(width);
  const Outcome plain =
      run(plainEncoder, pixels, test::imageInfoFor(width, height), ConsoleEncoding::kShiftJis);
  struct Layout {
    const char* name;
    std::vector<std::size_t> stripLines;  // none: one run
    std::size_t gap;                      // bytes between strips
    bool inBands;
  };
  const Layout layouts[] = {{"one run", {}, 0, true},
                            {"strips side by side", {7, 300, 293}, 0, true},
                            {"strips apart", {100, 500}, 16, false}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    ScratchDirectory folder;
    std::string file(123, 'x');  // what lies before the image data
    ImageInfo info = test::imageInfoFor(width, height);
    info.stripOffset = static_cast<std::int64_t>(file.size());
    std::size_t line = 0;
    if (layout.stripLines.empty()) file.append(pixels.begin(), pixels.end());
    for (const std::size_t lines : layout.stripLines) {
      info.strips.push_back(
          {static_cast<std::uint32_t>(file.size()), static_cast<std::uint32_t>(lines * own)});
      const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(line * own);
      file.append(from, from + static_cast<std::ptrdiff_t>(lines * own));
      file.append(layout.gap, 'g');
      line += lines;
    }
    folder.write("pic.tif", file);
    std::optional<InputFile> input = InputFile::open(folder.pathOf("pic.tif"));
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->seek(static_cast<std::uint64_t>(info.stripOffset)));
    const Outcome fast =
        run(withKernel(availableLineKernels().back(), 4), *input, info, ConsoleEncoding::kShiftJis);
    EXPECT_EQ(fast.bands.holdsBands(), layout.inBands);
    expectSameOutcome(fast, plain, info);
  }
}

TEST(FastPath, BandsThatFindTheDataShortLeaveAllToOneThread) {
  // Every band runs, the last finds its lines missing: the bands give up, flag A written
  // in place (widths of 32 pixels) or not, and the one thread meets the same end.
  for (const int width : {256, 258}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    const int height = 512;
    std::mt19937 random(static_cast<unsigned>(width));
    std::vector<unsigned char> pixels = makePixels(Kind::kNoise, width, height, random);
    pixels.resize(pixels.size() - static_cast<std::size_t>(width) * 3 - 1);
    const ImageInfo info = test::imageInfoFor(width, height);
    const Outcome plain = run(plainEncoder, pixels, info, ConsoleEncoding::kShiftJis);
    ASSERT_EQ(plain.failure, Message::kImageDataEndedEarly);
    MemoryInput input(pixels);
    ImageData data(input, info);
    StringSink sink;
    Console console(sink, ConsoleEncoding::kShiftJis);
    ImageStore store = allocateImageStore(info.geometry());
    MagHeader header;
    BandOutput bands;
    EXPECT_FALSE(encodeInBands(data, encoderGeometry(info.geometry()), console, store, header,
                               availableLineKernels().back(), 4, bands));
    EXPECT_FALSE(bands.holdsBands());
    EXPECT_TRUE(sink.text.empty());
    EXPECT_TRUE(std::all_of(store.flagA.begin(), store.flagA.end(), [](auto b) { return b == 0; }))
        << "flag A is left as it was";
    expectSameOutcome(
        run(withKernel(availableLineKernels().back(), 4), pixels, info, ConsoleEncoding::kShiftJis),
        plain, info);
  }
}

TEST(FastPath, MatchesThePlainEncoderOnThreadsWhereTheImageDataEndEarly) {
  // Cut anywhere: inside a unit, at a band border, on the first and on the last line.
  std::mt19937 random(77);
  for (int round = 0; round < 40; ++round) {
    const int width = 128 + 2 * static_cast<int>(random() % 400);
    const int height = 1 + static_cast<int>(random() % 450);
    std::vector<unsigned char> pixels = makePixels(Kind::kNoise, width, height, random);
    const std::size_t line = static_cast<std::size_t>(width);
    switch (round % 4) {
      case 0:
        pixels.resize(random() % pixels.size());
        break;
      case 1:
        pixels.resize(random() % line);
        break;
      case 2:
        pixels.resize(pixels.size() - 1 - random() % line);
        break;
      default:
        pixels.resize(std::min<std::size_t>(128, height - 1) * line + random() % line);
    }
    const ImageInfo info = test::imageInfoFor(width, height);
    SCOPED_TRACE(testing::Message()
                 << width << " x " << height << ", " << pixels.size() << " bytes");
    const Outcome plain = run(plainEncoder, pixels, info, ConsoleEncoding::kShiftJis);
    ASSERT_EQ(plain.failure, Message::kImageDataEndedEarly);
    for (const unsigned threads : {2u, 5u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const Outcome fast = run(withKernel(availableLineKernels().back(), threads), pixels, info,
                               ConsoleEncoding::kShiftJis);
      EXPECT_FALSE(fast.bands.holdsBands());  // the data are short: one thread reads them
      expectSameOutcome(fast, plain, info);
    }
    if (HasFailure()) return;
  }
}

TEST(FastPath, OffersTheWidestKernelTheProcessorCanRun) {
  // A build that lost the AVX2 kernel's compile options would quietly test the portable
  // one alone.
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
      __builtin_cpu_supports("bmi")) {
    EXPECT_EQ(availableLineKernels().back(), LineKernel::kAvx2);
  }
#endif
  EXPECT_EQ(availableLineKernels().front(), LineKernel::kPortable);
}

TEST(ProgressLines, PrintTheBytesOfOnePrintfPerLineInEitherEncoding) {
  const std::size_t lines[] = {0, 7, 10, 999, 1000, 9999, 10000, 65534};
  for (const auto encoding : {ConsoleEncoding::kShiftJis, ConsoleEncoding::kUtf8}) {
    StringSink batched;
    Console batchedConsole(batched, encoding);
    ProgressLines progress(batchedConsole);
    StringSink plain;
    Console plainConsole(plain, encoding);
    for (const std::size_t line : lines) {
      progress.add(line);
      plainConsole.print("（%4d）ＬＩＮＥ生成中。\r", static_cast<int>(line));
    }
    progress.flush();
    EXPECT_EQ(batched.text, plain.text);
  }
}

TEST(ProgressLines, HandOnFullBatchesAndKeepTheRestUntilFlushed) {
  StringSink sink;
  Console console(sink, ConsoleEncoding::kShiftJis);
  ProgressLines progress(console);
  progress.add(0);
  EXPECT_TRUE(sink.text.empty());  // held back
  for (std::size_t line = 1; line < 1000; ++line) progress.add(line);
  EXPECT_FALSE(sink.text.empty());  // full batches went out on the way
  progress.flush();
  std::string expected;
  for (int line = 0; line < 1000; ++line) {
    char text[64];
    std::snprintf(text, sizeof text, "（%4d）ＬＩＮＥ生成中。\r", line);
    expected += test::consoleBytes(text);
  }
  EXPECT_EQ(sink.text, expected);
}

}  // namespace
}  // namespace veldrin
