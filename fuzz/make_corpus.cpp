// Writes the fuzz seed corpus: small TIFF files built by hand and by libtiff, a few small
// files of real writers from the test fixtures, and for the decoder the MAG files the
// converter makes of them. Run it again after changing it:
//
//   make_corpus fuzz/corpus
//
// writes fuzz/corpus/convert/*.tif and fuzz/corpus/decode/* (the MAG files carry no
// extension, as the merged inputs libFuzzer adds have none).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "fuzz/memory_conversion.h"
#include "support/libtiff_writer.h"
#include "support/tiff_builder.h"

namespace veldrin::fuzz {
namespace {

using test::kTiffLong;
using test::kTiffShort;
using test::TiffBuilder;
using test::TiffOrder;

using Bytes = std::vector<unsigned char>;

struct Seed {
  std::string name;
  Bytes bytes;
};

// Deterministic noise, the same on every machine.
class Noise {
 public:
  unsigned char next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<unsigned char>(state_ >> 16);
  }

 private:
  std::uint32_t state_ = 1;
};

Bytes noise(std::size_t count, Noise& source) {
  Bytes bytes(count);
  for (unsigned char& byte : bytes) byte = source.next();
  return bytes;
}

std::vector<std::uint16_t> rampColourMap() {
  std::vector<std::uint16_t> map(768);
  for (std::size_t i = 0; i < map.size(); ++i) {
    map[i] = static_cast<std::uint16_t>((i * 97 % 256) * 257);
  }
  return map;
}

// Lines that copy earlier lines and columns at every distance a copy position reaches, so
// that every flag turns up.
Bytes copyingPicture(std::size_t width, std::size_t height, Noise& source) {
  constexpr std::size_t kLinesBack[] = {1, 2, 4, 8, 16};
  Bytes pixels(width * height);
  for (std::size_t y = 0; y < height; ++y) {
    unsigned char* line = pixels.data() + y * width;
    const unsigned choice = source.next() % 8;
    for (std::size_t x = 0; x < width; ++x) {
      if (choice < 5 && y >= kLinesBack[choice]) {
        line[x] = pixels[(y - kLinesBack[choice]) * width + x];
      } else if (choice == 5 && x >= 4) {
        line[x] = line[x - 4];
      } else if (choice == 6 && x >= 8) {
        line[x] = line[x - 8];
      } else {
        line[x] = static_cast<unsigned char>(source.next() % 16);
      }
    }
  }
  return pixels;
}

std::vector<Seed> builtSeeds() {
  Noise source;
  std::vector<Seed> seeds;

  TiffBuilder tiny;
  tiny.image(8, 2, noise(16, source)).colourMap(rampColourMap());
  seeds.push_back({"tiny_le_colourmap.tif", tiny.build()});

  TiffBuilder grey(TiffOrder::kBig);
  grey.image(6, 3, noise(18, source)).entry(262, kTiffShort, 1, 1);
  seeds.push_back({"grey_be_pad2.tif", grey.build()});

  TiffBuilder white;
  white.image(10, 4, noise(40, source)).entry(262, kTiffShort, 1, 0);
  seeds.push_back({"white_is_zero.tif", white.build()});

  // Three strips with their byte counts, the tables and the colour map out of line.
  TiffBuilder strips;
  const auto offsets = strips.block(Bytes(12));
  const auto lengths = strips.block(strips.words32({80, 80, 80}));
  std::vector<TiffBuilder::Block> stripBlocks;
  for (int i = 0; i < 3; ++i) stripBlocks.push_back(strips.block(noise(80, source)));
  strips.entry(256, kTiffShort, 1, 40)
      .entry(257, kTiffShort, 1, 6)
      .entry(258, kTiffShort, 1, 8)
      .entry(273, kTiffLong, 3, offsets)
      .entry(278, kTiffShort, 1, 2)
      .entry(279, kTiffLong, 3, lengths)
      .colourMap(rampColourMap());
  strips.blockAt(strips.positionOf(offsets), strips.words32({strips.positionOf(stripBlocks[0]),
                                                             strips.positionOf(stripBlocks[1]),
                                                             strips.positionOf(stripBlocks[2])}));
  seeds.push_back({"three_strips_byte_counts.tif", strips.build()});

  // SHORT strip positions and lengths from RowsPerStrip alone, big-endian.
  TiffBuilder rows(TiffOrder::kBig);
  const auto data = rows.block(noise(60, source));
  const std::uint32_t at = rows.positionOf(data);
  rows.entry(256, kTiffShort, 1, 12)
      .entry(257, kTiffShort, 1, 5)
      .shorts(273, {static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(at + 24),
                    static_cast<std::uint16_t>(at + 48)})
      .entry(278, kTiffShort, 1, 2);
  seeds.push_back({"rows_per_strip_short_table_be.tif", rows.build()});

  TiffBuilder late;
  late.image(40, 30, copyingPicture(40, 30, source)).directoryAtEnd();
  seeds.push_back({"directory_after_the_data.tif", late.build()});

  TiffBuilder copies;
  copies.image(32, 40, copyingPicture(32, 40, source)).colourMap(rampColourMap());
  seeds.push_back({"every_copy_position.tif", copies.build()});

  TiffBuilder wide;
  wide.image(2046, 1, copyingPicture(2046, 1, source));
  seeds.push_back({"wide_2046.tif", wide.build()});

  test::LibtiffImage multi;
  multi.width = 24;
  multi.height = 10;
  multi.pixels = copyingPicture(24, 10, source);
  multi.colourMap = rampColourMap();
  multi.bigEndian = true;
  multi.rowsPerStrip = 3;
  seeds.push_back({"libtiff_be_rows3.tif", test::writeWithLibtiff(multi)});

  test::LibtiffImage greyLibtiff;
  greyLibtiff.width = 64;
  greyLibtiff.height = 20;
  greyLibtiff.pixels = copyingPicture(64, 20, source);
  greyLibtiff.photometric = 1;
  seeds.push_back({"libtiff_le_grey.tif", test::writeWithLibtiff(greyLibtiff)});
  return seeds;
}

// Small files of real writers, one converted and one refused as short. Every seed stays
// within the 4096 bytes that scripts/fuzz.sh lets inputs grow to.
constexpr const char* kSamples[] = {
    "pil_p_lineart_4x2.tif",
    "tifffile_l_photo_8x8_short.tif",
};

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int makeCorpus(const std::filesystem::path& folder) {
  std::vector<Seed> seeds = builtSeeds();
  const std::filesystem::path samples =
      std::filesystem::path(VELDRIN_SOURCE_DIR) / "tests/fixtures/samples/tiff";
  for (const char* name : kSamples) seeds.push_back({name, readFile(samples / name)});

  std::filesystem::create_directories(folder / "convert");
  std::filesystem::create_directories(folder / "decode");
  // The MAG files vary the options the writer reads: comment and read origin.
  const RunOptions variants[] = {{}, {.readOriginX = 32764, .readOriginY = 1, .comment = "seed"}};
  std::size_t made = 0;
  for (const Seed& seed : seeds) {
    writeFile(folder / "convert" / seed.name, seed.bytes);
    const RunOptions& options = variants[made % 2];
    const MemoryConversion run = convertInMemory(seed.bytes, options);
    if (run.headFailure || run.tooLarge || run.failure) continue;
    const std::string stem = seed.name.substr(0, seed.name.rfind('.'));
    writeFile(folder / "decode" / ("mag_of_" + stem), run.mag);
    ++made;
  }
  std::printf("%zu TIFF seeds, %zu MAG seeds in %s\n", seeds.size(), made, folder.c_str());
  return 0;
}

}  // namespace
}  // namespace veldrin::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus CORPUS-FOLDER\n");
    return 2;
  }
  try {
    return veldrin::fuzz::makeCorpus(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_corpus: %s\n", error.what());
    return 1;
  }
}
