// Writes the seed corpus of fuzz_import: small pictures of every kind veldrin-import reads,
// as libvips writes them, with a few of their variants (transparency, 16 bits, a frame more,
// an orientation, a cut end). Run it again after changing it:
//
//   make_import_corpus fuzz/corpus/import

#include <vips/vips.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Release {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Release>;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "make_import_corpus: %s: %s\n", what.c_str(), vips_error_buffer());
  std::exit(1);
}

// A picture of `bands` 8-bit channels whose values follow x and y, the same everywhere.
Image picture(int width, int height, int bands) {
  std::vector<unsigned char> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < bands; ++b)
        pixels.push_back(static_cast<unsigned char>(x * 16 + y * 8 + b * 64));
    }
  }
  VipsImage* made = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height,
                                                    bands, VIPS_FORMAT_UCHAR);
  if (made == nullptr) fail("a picture");
  return Image(made);
}

std::vector<unsigned char> save(VipsImage* image, const std::string& suffix) {
  void* bytes = nullptr;
  std::size_t size = 0;
  if (vips_image_write_to_buffer(image, suffix.c_str(), &bytes, &size, nullptr) != 0) fail(suffix);
  std::vector<unsigned char> copy(static_cast<unsigned char*>(bytes),
                                  static_cast<unsigned char*>(bytes) + size);
  g_free(bytes);
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_import_corpus FOLDER\n");
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) fail("starting libvips");
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const auto write = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("writing " + name);
  };

  const Image rgb = picture(16, 12, 3);
  const Image rgba = picture(9, 7, 4);
  const Image grey = picture(13, 5, 1);
  write("rgb.png", save(rgb.get(), ".png"));
  write("rgba.png", save(rgba.get(), ".png"));
  write("palette.png", save(rgb.get(), ".png[palette]"));
  write("grey.png", save(grey.get(), ".png[bitdepth=4]"));
  write("rgb.gif", save(rgb.get(), ".gif"));
  write("rgb.jpg", save(rgb.get(), ".jpg[Q=80]"));
  write("progressive.jpg", save(rgb.get(), ".jpg[interlace]"));
  write("rgb.tif", save(rgb.get(), ".tif"));
  write("deflate.tif", save(rgba.get(), ".tif[compression=deflate]"));
  write("rgb.ppm", save(rgb.get(), ".ppm"));
  write("text.ppm", save(rgb.get(), ".ppm[ascii]"));
  write("grey.pgm", save(grey.get(), ".pgm"));
  write("lossless.webp", save(rgb.get(), ".webp[lossless]"));
  // BMP through ImageMagick, when its module is there.
  void* bmp = nullptr;
  std::size_t bmpSize = 0;
  if (vips_magicksave_buffer(rgb.get(), &bmp, &bmpSize, "format", "bmp", nullptr) == 0) {
    write("rgb.bmp", std::vector<unsigned char>(static_cast<unsigned char*>(bmp),
                                                static_cast<unsigned char*>(bmp) + bmpSize));
    g_free(bmp);
  } else {
    std::fprintf(stderr, "make_import_corpus: no BMP: %s", vips_error_buffer());
    vips_error_clear();
  }

  // Two frames of a GIF, one below the other with the page height set.
  VipsImage* tall = nullptr;
  if (vips_copy(picture(8, 16, 3).get(), &tall, nullptr) != 0) fail("two frames");
  Image frames(tall);
  vips_image_set_int(frames.get(), "page-height", 8);
  write("frames.gif", save(frames.get(), ".gif"));
  // An orientation, which the loader turns by itself.
  VipsImage* turned = nullptr;
  if (vips_copy(rgb.get(), &turned, nullptr) != 0) fail("turned");
  Image oriented(turned);
  vips_image_set_int(oriented.get(), "orientation", 6);
  write("turned.jpg", save(oriented.get(), ".jpg"));
  // Cut ends: the damaged paths.
  std::vector<unsigned char> cut = save(rgb.get(), ".png");
  cut.resize(cut.size() * 2 / 3);
  write("cut.png", cut);
  cut = save(rgb.get(), ".ppm");
  cut.resize(cut.size() - 20);
  write("cut.ppm", cut);
  vips_shutdown();
  return 0;
}
