/*
 * Makes picture files with libvips, reads pictures back for comparison and starts the import
 * program. savePicture and loadRgb start libvips on first use and turn its failures into
 * exceptions that carry its own error text. On the MAG side, decodeMagFile gives indices and a
 * palette, which rgbOf expands to the same 3-band form loadRgb returns, so psnr can compare the
 * two. programEnvironment supplies the default environment for runImportProgram.
 */
#include "support/import_pictures.h"

#include <vips/vips.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace veldrin::test {
namespace {

struct ImageRelease {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageRelease>;

// The reason is copied before the buffer is cleared. Without the clearing, libvips would append
// the next error to this one and a later failure would report both.
[[noreturn]] void fail(const std::string& what) {
  std::string reason = vips_error_buffer();
  vips_error_clear();
  throw std::runtime_error(what + ": " + reason);
}

void startVips() {
  // The static runs the start once and remembers its outcome, so after a failed start every later
  // call throws as well.
  static const bool started = VIPS_INIT("veldrin_tests") == 0;
  if (!started) fail("cannot start libvips");
}

// libvips operations return 0 on success; any other result throws before an owner is made.
Image step(VipsImage* made, int result, const std::string& what) {
  if (result != 0) fail(what);
  return Image(made);
}

}  // namespace

void savePicture(const Picture& picture, const std::string& path, const SaveOptions& options) {
  startVips();
  // libvips takes its own copy of the pixels, so the image does not depend on the lifetime of
  // `picture`.
  Image image(vips_image_new_from_memory_copy(picture.pixels.data(), picture.pixels.size(),
                                              picture.width, picture.height, picture.bands,
                                              VIPS_FORMAT_UCHAR));
  if (!image) fail("cannot make the picture");
  VipsImage* out = nullptr;
  VipsInterpretation interpretation =
      picture.bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (options.cmyk) interpretation = VIPS_INTERPRETATION_CMYK;
  if (options.sixteenBits) {
    // 257 maps the 8-bit range exactly onto the 16-bit one: 255 * 257 = 65535 and 128 * 257 =
    // 32896. The scaling yields floating-point values, hence the cast that follows.
    image = step(out, vips_linear1(image.get(), &out, 257.0, 0.0, nullptr), "scale");
    image = step(out, vips_cast_ushort(image.get(), &out, nullptr), "cast");
    interpretation = picture.bands <= 2 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
  }
  // Only the label changes here, not the channel values; the saver uses it to tell grey, RGB and
  // CMYK apart.
  image = step(out, vips_copy(image.get(), &out, "interpretation", interpretation, nullptr),
               "set the interpretation");
  if (options.orientation) {
    vips_image_set_int(image.get(), VIPS_META_ORIENTATION, *options.orientation);
  }
  if (vips_image_write_to_file(image.get(), path.c_str(), nullptr) != 0)
    fail("cannot save " + path);
}

Picture loadRgb(const std::string& path) {
  startVips();
  VipsImage* out = nullptr;
  // The thumbnail operation is used because it also turns the picture upright by its orientation
  // tag. With a limit of 100000 and shrinking only, a picture below that size keeps its own
  // dimensions.
  Image image =
      step(out, vips_thumbnail(path.c_str(), &out, 100000, "size", VIPS_SIZE_DOWN, nullptr),
           "cannot load " + path);
  image =
      step(out, vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr), "to sRGB");
  // Flattening blends the picture onto libvips's default black background, so a fully transparent
  // pixel comes out black. Just dropping the alpha band would show the hidden colour instead.
  if (vips_image_hasalpha(image.get())) {
    image = step(out, vips_flatten(image.get(), &out, nullptr), "flatten");
  }
  image = step(out, vips_extract_band(image.get(), &out, 0, "n", 3, nullptr), "bands");
  image = step(out, vips_cast_uchar(image.get(), &out, nullptr), "cast");
  std::size_t size = 0;
  // The buffer belongs to the caller and comes from GLib's allocator, so it is copied into the
  // picture and released with g_free.
  void* bytes = vips_image_write_to_memory(image.get(), &size);
  if (bytes == nullptr) fail("cannot read " + path);
  Picture picture{vips_image_get_width(image.get()), vips_image_get_height(image.get()), 3, {}};
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  picture.pixels.assign(from, from + size);
  g_free(bytes);
  return picture;
}

DecodedMag decodeMagFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  // Stream buffer iterators take the bytes as they are; formatted reading would skip bytes that
  // look like white space.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  auto decoded = decodeMag(bytes);
  // The decoder's result holds either a string with the reason or the decoded picture, so the
  // string is ruled out before the picture is moved out.
  if (const auto* damage = std::get_if<std::string>(&decoded)) {
    throw std::runtime_error(path + " does not decode: " + *damage);
  }
  return std::get<DecodedMag>(std::move(decoded));
}

Picture rgbOf(const DecodedMag& mag) {
  Picture picture{mag.width, mag.height, 3, {}};
  for (const std::uint8_t index : mag.pixels) {
    picture.pixels.insert(picture.pixels.end(), mag.palette[index].begin(),
                          mag.palette[index].end());
  }
  return picture;
}

// Pictures that cannot be compared give 0, which fails a test asking for a minimum. Only the byte
// counts are compared, so 2 x 3 and 3 x 2 pictures pass this check. A difference of 5 in every
// channel gives 10 * log10(65025 / 25), about 34.2 dB.
double psnr(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = static_cast<double>(a.pixels[i]) - static_cast<double>(b.pixels[i]);
    sum += d * d;
  }
  // Equal pictures would divide by zero below.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.pixels.size()) / sum);
}

std::vector<std::string> programEnvironment(const std::string& lang, const std::string& user) {
  std::vector<std::string> environment;
  // An empty argument leaves the variable out altogether, which a program can tell from a variable
  // set to nothing.
  if (!lang.empty()) environment.push_back("LANG=" + lang);
  if (!user.empty()) environment.push_back("USER=" + user);
  // The sanitizer build's settings reach the program, so its reports end the run as they
  // end the tests.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

ProgramOutcome runImportProgram(const std::vector<std::string>& arguments,
                                const std::string& folder,
                                const std::vector<std::string>& environment) {
  return runExecutable(VELDRIN_IMPORT_BINARY, arguments, environment, folder);
}

}  // namespace veldrin::test
