#include "import/picture_loading.h"

#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/messages.h"

namespace veldrin::import {
namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// libvips's error buffer, first line only, then cleared for the next call.
std::string vipsReason() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text.empty() ? std::string("libvips gave no reason") : text;
}

struct ImageRelease {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageRelease>;

// One step of the pipeline: `step` fills its output or fails; the input stays owned here.
template <class Step>
Image apply(const Image& in, const std::string& path, const char* what, Step step) {
  VipsImage* out = nullptr;
  if (step(in.get(), &out) != 0) {
    throw Failure{ExitStatus::kRefused, quoted(path) + ": cannot " + what + ": " + vipsReason()};
  }
  return Image(out);
}

// A name that cannot be opened says why, in the system's words, before libvips says less.
void checkReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw Failure{ExitStatus::kOpen, "cannot open " + quoted(path) + ": " + std::strerror(errno)};
  ::close(fd);
}

// The box the picture is shrunk into: the one asked for, within the MAG file's limits.
struct Box {
  std::uint32_t width;
  std::uint32_t height;
};

// Scale that fits w x h inside the box, at most 1.
double fitScale(double w, double h, double boxWidth, double boxHeight) {
  return std::min({1.0, boxWidth / w, boxHeight / h});
}

// The JPEG decoder's shrink (1, 2, 4 or 8) for a picture to be shrunk by `factor`: the
// largest that still leaves at least the size needed. 1 for any other kind of file.
int jpegShrinkFor(const std::string& path, double factor) {
  const char* loader = vips_foreign_find_load(path.c_str());
  if (loader == nullptr || std::strncmp(loader, "VipsForeignLoadJpeg", 19) != 0) {
    vips_error_clear();
    return 1;
  }
  int shrink = 1;
  while (shrink < 8 && 2.0 * shrink <= factor) shrink *= 2;
  return shrink;
}

// libvips loads all of its modules at start-up, which is a fifth of a small conversion's
// time and needed only for the formats they add (BMP, HEIF, PDF, ...). Starting with a
// prefix that holds none keeps them out; a file that no built-in loader takes loads them.
// A VIPSHOME the user set is kept, and with it the modules it holds.
void loadModulesOnce() {
#ifdef VELDRIN_VIPS_MODULE_DIR
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  if (!g_module_supported()) return;
  GDir* folder = g_dir_open(VELDRIN_VIPS_MODULE_DIR, 0, nullptr);
  if (folder == nullptr) return;
  while (const char* name = g_dir_read_name(folder)) {
    if (!g_str_has_suffix(name, "." G_MODULE_SUFFIX)) continue;
    gchar* path = g_build_filename(VELDRIN_VIPS_MODULE_DIR, name, nullptr);
    // Opening a module registers its loaders; it stays for the rest of the run.
    if (GModule* module = g_module_open(path, G_MODULE_BIND_LAZY)) g_module_make_resident(module);
    g_free(path);
  }
  g_dir_close(folder);
#endif
}

}  // namespace

bool startPictureLoading(const char* programName, std::string& error) {
#ifdef VELDRIN_VIPS_MODULE_DIR
  if (g_getenv("VIPSHOME") == nullptr) g_setenv("VIPSHOME", "/nonexistent/veldrin-import", TRUE);
#endif
  if (VIPS_INIT(programName) != 0) {
    error = vipsReason();
    return false;
  }
  // One picture, read once: no cache of operations is needed, and none is kept.
  vips_cache_set_max(0);
  return true;
}

void stopPictureLoading() { vips_shutdown(); }

LoadedPicture loadPicture(const std::string& path, const LoadRequest& request) {
  checkReadable(path);
  if (vips_foreign_find_load(path.c_str()) == nullptr) {
    vips_error_clear();
    loadModulesOnce();
  }
  LoadedPicture loaded;
  // The header alone, for the upright size that decides the box.
  Image header(vips_image_new_from_file(path.c_str(), nullptr));
  if (!header) {
    throw Failure{ExitStatus::kRefused,
                  quoted(path) + " is not a picture that can be read: " + vipsReason()};
  }
  double width = vips_image_get_width(header.get());
  double height = vips_image_get_height(header.get());
  if (vips_image_get_orientation_swap(header.get())) std::swap(width, height);
  header.reset();

  double scale = 1.0;
  if (request.fit) scale = fitScale(width, height, (*request.fit)[0], (*request.fit)[1]);
  const double limited = std::min(scale, fitScale(width, height, kMaxWidth, kMaxHeight));
  if (limited < scale) {
    const auto w = static_cast<long>(std::lround(width * scale));
    const auto h = static_cast<long>(std::lround(height * scale));
    loaded.notes.push_back(quoted(path) + " is " + std::to_string(w) + " x " + std::to_string(h) +
                           " pixels" + (request.fit ? " after --fit" : "") + "; shrunk to fit " +
                           std::to_string(kMaxWidth) + " x " + std::to_string(kMaxHeight) +
                           ", the largest a MAG file of it holds");
  }
  // The box the thumbnail operation fits into: exactly the scaled size, rounded up so that
  // rounding never shrinks a picture that needs no shrinking.
  // Never beyond the box asked for or the limits, which a rounding error could pass.
  double widthLimit = kMaxWidth;
  double heightLimit = kMaxHeight;
  if (request.fit) {
    widthLimit = std::min(widthLimit, static_cast<double>((*request.fit)[0]));
    heightLimit = std::min(heightLimit, static_cast<double>((*request.fit)[1]));
  }
  const auto boxWidth =
      static_cast<int>(std::clamp(std::ceil(width * limited - 1e-6), 1.0, widthLimit));
  const auto boxHeight =
      static_cast<int>(std::clamp(std::ceil(height * limited - 1e-6), 1.0, heightLimit));

  // vips_thumbnail shrinks while decoding where the loader can (JPEG, WebP, ...), turns the
  // picture upright, imports embedded profiles and CMYK, and works in sRGB. For JPEG it
  // keeps twice the size it needs from the decoder; the decoder's own shrink by up to 8 is
  // sharp enough for a picture of at most 256 colours, and decoding a quarter of the pixels
  // is most of the time of a large photograph.
  VipsImage* thumbnail = nullptr;
  const int jpegShrink = jpegShrinkFor(path, 1.0 / limited);
  if (jpegShrink > 1) {
    Image shrunk(vips_image_new_from_file(path.c_str(), "shrink", jpegShrink, "access",
                                          VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!shrunk || vips_thumbnail_image(shrunk.get(), &thumbnail, boxWidth, "height", boxHeight,
                                        "size", VIPS_SIZE_DOWN, nullptr) != 0) {
      throw Failure{ExitStatus::kRefused,
                    quoted(path) + " is not a picture that can be read: " + vipsReason()};
    }
  } else if (vips_thumbnail(path.c_str(), &thumbnail, boxWidth, "height", boxHeight, "size",
                            VIPS_SIZE_DOWN, nullptr) != 0) {
    throw Failure{ExitStatus::kRefused,
                  quoted(path) + " is not a picture that can be read: " + vipsReason()};
  }
  Image image(thumbnail);
  if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
      vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    image = apply(image, path, "turn it to sRGB", [](VipsImage* in, VipsImage** out) {
      return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
    });
  }
  if (vips_image_hasalpha(image.get())) {
    image = apply(image, path, "lay it on the background", [&](VipsImage* in, VipsImage** out) {
      VipsArrayDouble* colour = vips_array_double_newv(
          3, static_cast<double>(request.background[0]), static_cast<double>(request.background[1]),
          static_cast<double>(request.background[2]));
      const int result = vips_flatten(in, out, "background", colour, nullptr);
      vips_area_unref(VIPS_AREA(colour));
      return result;
    });
  }
  if (vips_image_get_bands(image.get()) > 3) {
    image = apply(image, path, "take its colour channels", [](VipsImage* in, VipsImage** out) {
      return vips_extract_band(in, out, 0, "n", 3, nullptr);
    });
  }
  image = apply(image, path, "make it 8-bit",
                [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); });
  image = apply(image, path, "add opacity", [](VipsImage* in, VipsImage** out) {
    return vips_bandjoin_const1(in, out, 255.0, nullptr);
  });

  loaded.picture.width = static_cast<std::uint32_t>(vips_image_get_width(image.get()));
  loaded.picture.height = static_cast<std::uint32_t>(vips_image_get_height(image.get()));
  if (vips_image_get_bands(image.get()) != 4) {
    throw Failure{ExitStatus::kRefused, quoted(path) + ": cannot make it RGB: it has " +
                                            std::to_string(vips_image_get_bands(image.get())) +
                                            " channels"};
  }
  // Written straight into the picture's own buffer: the pixels are never held twice.
  loaded.picture.rgba.resize(std::size_t{loaded.picture.width} * loaded.picture.height * 4);
  Image target(vips_image_new_from_memory(loaded.picture.rgba.data(), loaded.picture.rgba.size(),
                                          static_cast<int>(loaded.picture.width),
                                          static_cast<int>(loaded.picture.height), 4,
                                          VIPS_FORMAT_UCHAR));
  if (!target || vips_image_write(image.get(), target.get()) != 0) {
    throw Failure{ExitStatus::kRefused,
                  quoted(path) + " cannot be read to its end: " + vipsReason()};
  }
  return loaded;
}

LoadedPicture loadPictureFromMemory(std::span<const unsigned char>, const std::string& name,
                                    const LoadRequest&) {
  throw Failure{ExitStatus::kRefused, quoted(name) + ": loading from memory is not built yet"};
}

}  // namespace veldrin::import
