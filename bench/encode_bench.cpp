// Google Benchmark of encodeImage alone, on 2048 x 2048 pictures of the five kinds of
// pictures.h. Before timing, each picture is encoded once and compared with what the plain
// encoder leaves, then written, decoded by the project's own MAG decoder and compared with
// its pixels; a mismatch stops the program.
//   build-bench/bench/encode_bench [--benchmark_repetitions=5 ...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "encoder/encoder.h"
#include "encoder/image_store.h"
#include "encoder/reference_encoder.h"
#include "mag/mag_decoder.h"
#include "mag/mag_writer.h"
#include "pictures.h"
#include "platform/files.h"
#include "platform/processor.h"
#include "tiff/image_data.h"

namespace {

constexpr std::size_t kSide = 2048;

// The progress lines are part of the work but not of what is checked.
class DiscardSink final : public veldrin::ConsoleSink {
 public:
  void write(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
};

veldrin::ImageInfo infoFor(std::size_t width, std::size_t height) {
  veldrin::ImageInfo info;
  info.byteOrder = 0;
  info.stripOffset = 0;
  info.paddedWidth = static_cast<std::int32_t>(width);
  info.height = static_cast<std::int32_t>(height);
  return info;
}

struct Encoded {
  veldrin::ImageStore store;
  veldrin::MagHeader header;
  veldrin::BandOutput bands;
};

using Encoder =
    std::function<void(veldrin::LineSource&, const veldrin::PictureGeometry&, veldrin::Console&,
                       veldrin::ImageStore&, veldrin::MagHeader&, veldrin::BandOutput&)>;

// The program's encoder with the given line kernel, on so many threads.
Encoder withKernel(veldrin::LineKernel kernel, unsigned threads = 1) {
  return [kernel, threads](veldrin::LineSource& lines, const veldrin::PictureGeometry& picture,
                           veldrin::Console& console, veldrin::ImageStore& store,
                           veldrin::MagHeader& header, veldrin::BandOutput& bands) {
    bands = veldrin::encodeImage(lines, picture, console, store, header, kernel, threads).bands;
  };
}

const char* kernelName(veldrin::LineKernel kernel) {
  return kernel == veldrin::LineKernel::kAvx2 ? "avx2" : "portable";
}

Encoded encode(const std::vector<std::uint8_t>& pixels, const veldrin::ImageInfo& info,
               const Encoder& encoder) {
  DiscardSink sink;
  veldrin::Console console(sink, veldrin::ConsoleEncoding::kShiftJis);
  veldrin::MemoryInput input(pixels);
  veldrin::ImageData data(input, info);
  Encoded encoded{veldrin::allocateImageStore(info.geometry()), {}, {}};
  encoder(data, info.geometry(), console, encoded.store, encoded.header, encoded.bands);
  return encoded;
}

std::vector<unsigned char> joined(const std::vector<std::span<const unsigned char>>& pieces) {
  std::vector<unsigned char> bytes;
  for (const auto piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

// The sections as the writer takes them: flag A, flag B with the byte that makes it even
// and the pixel data.
bool sameStore(const Encoded& a, const Encoded& b, const veldrin::ImageInfo& info) {
  const veldrin::EncoderGeometry geometry = veldrin::encoderGeometry(info.geometry());
  const veldrin::MagSections x = veldrin::encodedSections(geometry, a.store, a.header, a.bands);
  const veldrin::MagSections y = veldrin::encodedSections(geometry, b.store, b.header, b.bands);
  return a.header.flagBSize == b.header.flagBSize &&
         a.header.pixelDataSize == b.header.pixelDataSize &&
         a.store.flagACount == b.store.flagACount && a.store.flagA == b.store.flagA &&
         joined(x.flagB) == joined(y.flagB) && joined(x.pixelChunks) == joined(y.pixelChunks);
}

// Encodes the picture with both encoders, writes and decodes it; ends the program when the
// stores or the pixels differ.
void verify(veldrin::bench::PictureKind kind, veldrin::LineKernel kernel, unsigned threads,
            const std::vector<std::uint8_t>& pixels, const veldrin::ImageInfo& info) {
  Encoded encoded = encode(pixels, info, withKernel(kernel, threads));
  const std::string name =
      std::string(veldrin::bench::pictureName(kind)) + "/" + kernelName(kernel);
  const Encoder plain = [](veldrin::LineSource& lines, const veldrin::PictureGeometry& picture,
                           veldrin::Console& console, veldrin::ImageStore& store,
                           veldrin::MagHeader& header, veldrin::BandOutput&) {
    veldrin::encodeImageReference(lines, picture, console, store, header);
  };
  if (!sameStore(encoded, encode(pixels, info, plain), info)) {
    std::fprintf(stderr, "encode_bench: %s encodes otherwise than the plain encoder\n",
                 name.c_str());
    std::exit(1);
  }
  DiscardSink sink;
  veldrin::Console console(sink, veldrin::ConsoleEncoding::kShiftJis);
  veldrin::MagFields fields;
  fields.userName = veldrin::userNameFieldOf("bench");
  veldrin::Palette palette{};
  veldrin::MemoryOutput mag;
  const veldrin::MagSections sections = veldrin::encodedSections(
      veldrin::encoderGeometry(info.geometry()), encoded.store, encoded.header, encoded.bands);
  veldrin::writeMagSignature(mag, fields, console);
  veldrin::writeMagImage(mag, fields, info.geometry(), palette, sections, encoded.header);
  const auto decoded = veldrin::decodeMag(mag.bytes());
  if (const auto* problem = std::get_if<std::string>(&decoded)) {
    std::fprintf(stderr, "encode_bench: %s does not decode: %s\n", name.c_str(), problem->c_str());
    std::exit(1);
  }
  if (std::get<veldrin::DecodedMag>(decoded).pixels != pixels) {
    std::fprintf(stderr, "encode_bench: %s decodes to other pixels\n", name.c_str());
    std::exit(1);
  }
}

void encodePicture(benchmark::State& state, veldrin::bench::PictureKind kind,
                   veldrin::LineKernel kernel, unsigned threads) {
  const std::vector<std::uint8_t> pixels = veldrin::bench::makePicture(kind, kSide, kSide);
  const veldrin::ImageInfo info = infoFor(kSide, kSide);
  verify(kind, kernel, threads, pixels, info);
  const Encoder encoder = withKernel(kernel, threads);
  std::size_t pixelData = 0;
  for (auto _ : state) {
    Encoded encoded = encode(pixels, info, encoder);
    pixelData = encoded.header.pixelDataSize;
    benchmark::DoNotOptimize(encoded.store.flagB.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
  state.counters["pixel_data_share"] =
      static_cast<double>(pixelData) / static_cast<double>(pixels.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Every kernel the processor can run, the program's own (the last) first.
  std::vector<veldrin::LineKernel> kernels = veldrin::availableLineKernels();
  std::reverse(kernels.begin(), kernels.end());
  // One thread, two and one per processor (up to 8) on the program's kernel; the other
  // kernels on one thread.
  const unsigned many = std::min(veldrin::usableProcessors(), 8u);
  for (const auto kernel : kernels) {
    for (const unsigned threads : {1u, 2u, many}) {
      if (threads > 1 && (kernel != kernels.front() || threads > many)) continue;
      if (threads == 2 && many == 2) continue;
      for (const auto kind : veldrin::bench::kPictureKinds) {
        const std::string name = "encodeImage/" + std::string(veldrin::bench::pictureName(kind)) +
                                 "/" + kernelName(kernel) + "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), encodePicture, kind, kernel, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
