// Blurred PSNR of a reduced picture against its original: both are read with libvips as
// 8-bit sRGB, blurred with a 3 x 3 box (so that dithering counts as the eye sees it from a
// little way off), and compared over every channel of every pixel.
//
//   blurred_psnr ORIGINAL REDUCED...    prints one line per REDUCED: its dB and its name

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ImageRelease {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageRelease>;

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;
};

bool load(const char* path, Rgb& rgb) {
  VipsImage* step = nullptr;
  Image image(vips_image_new_from_file(path, "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!image || vips_colourspace(image.get(), &step, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return false;
  }
  image.reset(step);
  if (vips_image_hasalpha(image.get())) {
    if (vips_flatten(image.get(), &step, nullptr) != 0) return false;
    image.reset(step);
  }
  if (vips_extract_band(image.get(), &step, 0, "n", 3, nullptr) != 0) return false;
  image.reset(step);
  if (vips_cast_uchar(image.get(), &step, nullptr) != 0) return false;
  image.reset(step);
  std::size_t size = 0;
  void* bytes = vips_image_write_to_memory(image.get(), &size);
  if (bytes == nullptr) return false;
  rgb.width = vips_image_get_width(image.get());
  rgb.height = vips_image_get_height(image.get());
  rgb.bytes.assign(static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + size);
  g_free(bytes);
  return true;
}

// The 3 x 3 box mean of one channel at (x, y), the edges repeated.
double boxAt(const Rgb& rgb, int x, int y, int channel) {
  double sum = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int sx = std::clamp(x + dx, 0, rgb.width - 1);
      const int sy = std::clamp(y + dy, 0, rgb.height - 1);
      sum += rgb.bytes[(static_cast<std::size_t>(sy) * rgb.width + sx) * 3 + channel];
    }
  }
  return sum / 9;
}

double blurredPsnr(const Rgb& a, const Rgb& b) {
  double squares = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        const double d = boxAt(a, x, y, channel) - boxAt(b, x, y, channel);
        squares += d * d;
      }
    }
  }
  const double mean = squares / (3.0 * a.width * a.height);
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: blurred_psnr ORIGINAL REDUCED...\n");
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) return 1;
  Rgb original;
  if (!load(argv[1], original)) {
    std::fprintf(stderr, "blurred_psnr: cannot read %s: %s\n", argv[1], vips_error_buffer());
    return 1;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    Rgb reduced;
    if (!load(argv[i], reduced) || reduced.width != original.width ||
        reduced.height != original.height) {
      std::fprintf(stderr, "blurred_psnr: %s cannot be read or has another size\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf("%.3f %s\n", blurredPsnr(original, reduced), argv[i]);
  }
  vips_shutdown();
  return status;
}
