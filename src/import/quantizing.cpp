#include "import/quantizing.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace veldrin::import {
namespace {

std::uint32_t colourAt(const RgbaPicture& picture, std::size_t pixel) {
  const std::uint8_t* p = picture.rgba.data() + 4 * pixel;
  return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

std::uint32_t nearestLevels(std::uint32_t rgb) {
  return std::uint32_t{nearestLevel(static_cast<std::uint8_t>(rgb >> 16))} << 16 |
         std::uint32_t{nearestLevel(static_cast<std::uint8_t>(rgb >> 8))} << 8 |
         nearestLevel(static_cast<std::uint8_t>(rgb));
}

void setEntry(Palette& palette, std::size_t index, std::uint32_t rgb) {
  palette[index] = {static_cast<std::int16_t>(rgb >> 16),
                    static_cast<std::int16_t>(rgb >> 8 & 0xFF),
                    static_cast<std::int16_t>(rgb & 0xFF)};
}

// A picture of few colours needs no quantizer: its colours in the order met become the
// palette, at 16 colours each taken to its nearest levels. Nothing when it has more colours
// than the palette holds, or when two of them would meet on the same levels: the quantizer
// then dithers to tell them apart.
std::optional<PalettePicture> exactPicture(const RgbaPicture& picture, int colours) {
  const bool sixteen = colours == 16;
  std::unordered_map<std::uint32_t, std::uint8_t> index;  // by the colour in the picture
  std::vector<std::uint32_t> entries;                     // the palette as written
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  PalettePicture result;
  result.width = picture.width;
  result.height = picture.height;
  result.colours = colours;
  result.indices.resize(pixels);
  std::uint32_t last = 0xFFFFFFFF;  // a run of one colour looks it up once
  std::uint8_t lastIndex = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t rgb = colourAt(picture, i);
    if (rgb != last) {
      last = rgb;
      const auto found = index.find(rgb);
      if (found != index.end()) {
        lastIndex = found->second;
      } else {
        if (entries.size() == static_cast<std::size_t>(colours)) return std::nullopt;
        const std::uint32_t entry = sixteen ? nearestLevels(rgb) : rgb;
        if (std::find(entries.begin(), entries.end(), entry) != entries.end()) return std::nullopt;
        lastIndex = static_cast<std::uint8_t>(entries.size());
        entries.push_back(entry);
        index.emplace(rgb, lastIndex);
        setEntry(result.palette, lastIndex, entry);
      }
    }
    result.indices[i] = lastIndex;
  }
  return result;
}

struct AttrRelease {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct ImageRelease {
  void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct ResultRelease {
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

const char* liqReason(liq_error error) {
  switch (error) {
    case LIQ_OUT_OF_MEMORY:
      return "out of memory";
    case LIQ_VALUE_OUT_OF_RANGE:
      return "a value out of range";
    case LIQ_BUFFER_TOO_SMALL:
      return "a buffer too small";
    default:
      return "it failed";
  }
}

void check(liq_error error, const char* step) {
  if (error == LIQ_OK) return;
  if (error == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
  throw QuantizeFailure{std::string("libimagequant cannot ") + step + ": " + liqReason(error)};
}

// libimagequant weighs colour differences after undoing this gamma. Measured with bench/
// import.sh (blurred PSNR in sRGB on 12 photographs), 0.6 keeps more of a picture than
// sRGB's own 0.45 at both depths: up to 2.9 dB at 256 colours.
constexpr double kGamma = 0.6;
// Its speed, 1 (slowest) to 10. At 256 colours 8 is as good as the default 4 on average
// (1.05 against 1.10 dB above ImageMagick, each below it on 3 of the 12) in a third of the
// time; at 16 colours 4 is better by up to 0.9 dB and the picture is quick to search.
// 1 took seconds on some photographs for a few tenths of a dB.
int speedFor(int colours) { return colours == 256 ? 8 : 4; }

// A quantizer's settings and the picture as it reads it. The pixels stay the caller's.
struct Quantizer {
  Quantizer(const RgbaPicture& picture, int colours) : attr(liq_attr_create()) {
    if (!attr) throw std::bad_alloc();
    check(liq_set_max_colors(attr.get(), colours), "take the number of colours");
    check(liq_set_speed(attr.get(), speedFor(colours)), "take the speed");
    image.reset(liq_image_create_rgba(attr.get(), picture.rgba.data(),
                                      static_cast<int>(picture.width),
                                      static_cast<int>(picture.height), kGamma));
    if (!image) throw QuantizeFailure{"libimagequant cannot take the picture"};
  }
  std::unique_ptr<liq_attr, AttrRelease> attr;
  std::unique_ptr<liq_image, ImageRelease> image;
};

}  // namespace

void startQuantizing() { omp_set_num_threads(1); }

std::uint8_t nearestLevel(std::uint8_t channel) {
  return static_cast<std::uint8_t>((channel + 8) / 17 * 17);
}

PalettePicture quantize(const RgbaPicture& picture, const QuantizeRequest& request) {
  if (auto exact = exactPicture(picture, request.colours)) return std::move(*exact);

  Quantizer first(picture, request.colours);
  liq_result* made = nullptr;
  check(liq_image_quantize(first.image.get(), first.attr.get(), &made), "find a palette");
  std::unique_ptr<liq_result, ResultRelease> result(made);
  Quantizer* remapper = &first;
  // At 16 colours the palette is found freely and then taken to the nearest levels x 17;
  // a second run holds exactly those colours fixed, so the dithering works with the colours
  // the file holds. (Asking libimagequant to posterize to 4 bits instead loses up to 5 dB
  // of blurred PSNR on photographs.)
  std::optional<Quantizer> second;
  if (request.colours == 16) {
    const liq_palette* found = liq_get_palette(result.get());
    std::vector<liq_color> levels;
    const auto add = [&](const liq_color& level) {
      const bool known = std::any_of(levels.begin(), levels.end(), [&](const liq_color& l) {
        return l.r == level.r && l.g == level.g && l.b == level.b;
      });
      if (!known && levels.size() < 16) levels.push_back(level);
    };
    for (unsigned i = 0; i < found->count; ++i) {
      const liq_color& c = found->entries[i];
      add(liq_color{nearestLevel(c.r), nearestLevel(c.g), nearestLevel(c.b), 255});
    }
    // Colours that met on one level leave room: the levels below and above each colour
    // fill it, so the dithering can still tell them apart.
    const auto step = [](unsigned char channel, int direction) {
      const int level = channel / 17 * 17 + (direction > 0 && channel % 17 != 0 ? 17 : 0);
      return static_cast<unsigned char>(level);
    };
    for (unsigned i = 0; i < found->count; ++i) {
      const liq_color& c = found->entries[i];
      add(liq_color{step(c.r, -1), step(c.g, -1), step(c.b, -1), 255});
      add(liq_color{step(c.r, 1), step(c.g, 1), step(c.b, 1), 255});
    }
    if (levels.size() < 2) add(liq_color{0, 0, 0, 255});  // libimagequant needs two
    if (levels.size() < 2) add(liq_color{255, 255, 255, 255});
    // The first run's copy of the picture goes before the second makes its own.
    result.reset();
    first.image.reset();
    second.emplace(picture, request.colours);
    for (const liq_color& level : levels) {
      check(liq_image_add_fixed_color(second->image.get(), level), "fix a colour");
    }
    // No free colour may take a place the levels left.
    check(liq_set_max_colors(second->attr.get(), static_cast<int>(levels.size())),
          "take the number of colours");
    check(liq_image_quantize(second->image.get(), second->attr.get(), &made), "fix the palette");
    result.reset(made);
    remapper = &*second;
  }
  check(liq_set_dithering_level(result.get(), request.dither), "take the dithering level");

  PalettePicture out;
  out.width = picture.width;
  out.height = picture.height;
  out.colours = request.colours;
  out.indices.resize(std::size_t{picture.width} * picture.height);
  check(liq_write_remapped_image(result.get(), remapper->image.get(), out.indices.data(),
                                 out.indices.size()),
        "remap the picture");
  // The palette after remapping: libimagequant refines it on the way (never the fixed
  // colours, so a 16-colour palette keeps its levels).
  const liq_palette* palette = liq_get_palette(result.get());
  for (unsigned i = 0; i < palette->count && i < 256; ++i) {
    const liq_color& c = palette->entries[i];
    const std::uint32_t rgb = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    setEntry(out.palette, i, request.colours == 16 ? nearestLevels(rgb) : rgb);
  }
  return out;
}

}  // namespace veldrin::import
