// Writes the benchmark pictures as uncompressed 256-colour TIFF files in one strip:
// <kind>_2048x8192.tif, <kind>_2048x2048.tif and <kind>_640x400.tif for each kind of
// bench/pictures.h, and photo_2048x65535.tif, the tallest picture the converter takes.
//   make_pictures OUTPUT-FOLDER

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pictures.h"

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// One directory entry of type SHORT (3) or LONG (4) with one value, or an offset.
void entry(std::vector<std::uint8_t>& out, std::uint16_t tag, std::uint16_t type,
           std::uint32_t count, std::uint32_t value) {
  put16(out, tag);
  put16(out, type);
  put32(out, count);
  if (type == 3 && count == 1) {
    put16(out, value);
    put16(out, 0);
  } else {
    put32(out, value);
  }
}

// Little-endian baseline TIFF: head, directory, colour map, then the pixels.
std::vector<std::uint8_t> tiffHead(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint16_t kEntries = 10;
  constexpr std::uint32_t kDirectory = 8;
  constexpr std::uint32_t kColourMap = kDirectory + 2 + kEntries * 12 + 4;
  constexpr std::uint32_t kPixels = kColourMap + 3 * 256 * 2;
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
  put32(out, kDirectory);
  put16(out, kEntries);
  entry(out, 256, 4, 1, width);
  entry(out, 257, 4, 1, height);
  entry(out, 258, 3, 1, 8);
  entry(out, 259, 3, 1, 1);  // no compression
  entry(out, 262, 3, 1, 3);  // palette colour
  entry(out, 273, 4, 1, kPixels);
  entry(out, 277, 3, 1, 1);
  entry(out, 278, 4, 1, height);
  entry(out, 279, 4, 1, width * height);
  entry(out, 320, 3, 3 * 256, kColourMap);
  put32(out, 0);  // no further directory
  // A colour map of three ramps that differ, so that the palette order shows in the output.
  for (std::uint32_t component = 0; component < 3; ++component) {
    for (std::uint32_t i = 0; i < 256; ++i) put16(out, ((i * (component + 1) * 37) % 256) * 257);
  }
  return out;
}

bool writePicture(const std::string& folder, veldrin::bench::PictureKind kind, std::uint32_t width,
                  std::uint32_t height) {
  const std::string path = folder + "/" + std::string(veldrin::bench::pictureName(kind)) + "_" +
                           std::to_string(width) + "x" + std::to_string(height) + ".tif";
  const std::vector<std::uint8_t> head = tiffHead(width, height);
  const std::vector<std::uint8_t> pixels = veldrin::bench::makePicture(kind, width, height);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  file.write(reinterpret_cast<const char*>(pixels.data()),
             static_cast<std::streamsize>(pixels.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures OUTPUT-FOLDER\n");
    return 2;
  }
  for (const auto kind : veldrin::bench::kPictureKinds) {
    for (const std::uint32_t height : {8192u, 2048u}) {
      if (!writePicture(argv[1], kind, 2048, height)) return 1;
    }
    // The screen size of the machines MAG comes from.
    if (!writePicture(argv[1], kind, 640, 400)) return 1;
  }
  if (!writePicture(argv[1], veldrin::bench::PictureKind::kPhoto, 2048, 65535)) return 1;
  return 0;
}
