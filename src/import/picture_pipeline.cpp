#include "import/picture_pipeline.h"

#include <algorithm>

namespace veldrin::import {
namespace {

// The rows computed at a time; a row that fails tells how much of the picture was read.
constexpr int kStripRows = 16;

template <class Step>
bool apply(Image& image, Step step) {
  VipsImage* out = nullptr;
  if (step(image.get(), &out) != 0) return false;
  image.reset(out);
  return true;
}

// The picture as libvips's pipeline: shrunk to the box, as stored, sRGB, 8-bit RGB.
Image buildPipeline(std::span<const unsigned char> bytes, const Plan& plan, bool strict) {
  // Forced to the exact size, vips_thumbnail scales each axis by its own factor and still
  // shrinks on loading by the smaller of the two.
  const VipsSize size = plan.exactSize ? VIPS_SIZE_FORCE : VIPS_SIZE_DOWN;
  VipsImage* out = nullptr;
  Image image;
  if (plan.pnmRows) {
    Source source(vips_source_new_from_memory(plan.pnmRows->data(), plan.pnmRows->size()));
    Image rows(vips_image_new_from_source(source.get(), optionsFor(plan, strict).c_str(), "access",
                                          VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!rows || vips_embed(rows.get(), &out, 0, plan.pnmTop, plan.fullWidth, plan.fullHeight,
                            "extend", VIPS_EXTEND_BLACK, nullptr) != 0) {
      return nullptr;
    }
    Image whole(out);
    if (vips_thumbnail_image(whole.get(), &out, plan.boxWidth, "height", plan.boxHeight, "size",
                             size, "no_rotate", TRUE, nullptr) != 0) {
      return nullptr;
    }
    image.reset(out);
  } else if (plan.loader.isJpeg()) {
    // vips_thumbnail keeps twice the size it needs from the JPEG decoder; the decoder's own
    // shrink by up to 8 is sharp enough for 256 colours, and decoding a quarter of the
    // pixels is most of the time of a large photograph. (vips_thumbnail's own choice of
    // shrink is not taken: it leaves a size of 0 for a picture of a line or a column.)
    Image shrunk = openHeader(bytes, plan.loader, optionsFor(plan, strict, plan.jpegShrink));
    if (!shrunk || vips_thumbnail_image(shrunk.get(), &out, plan.boxWidth, "height", plan.boxHeight,
                                        "size", size, "no_rotate", TRUE, nullptr) != 0) {
      return nullptr;
    }
    image.reset(out);
  } else if (plan.loader.isMagick()) {
    if (vips_thumbnail_buffer(const_cast<unsigned char*>(bytes.data()), bytes.size(), &out,
                              plan.boxWidth, "height", plan.boxHeight, "size", size, "no_rotate",
                              TRUE, "option_string", optionsFor(plan, strict).c_str(),
                              nullptr) != 0) {
      return nullptr;
    }
    image.reset(out);
  } else {
    // vips_thumbnail shrinks while decoding where the loader can (WebP, ...), turns the
    // picture upright, imports embedded profiles and CMYK, and works in sRGB.
    Source source(vips_source_new_from_memory(bytes.data(), bytes.size()));
    if (!source ||
        vips_thumbnail_source(source.get(), &out, plan.boxWidth, "height", plan.boxHeight, "size",
                              size, "no_rotate", TRUE, "option_string",
                              optionsFor(plan, strict).c_str(), nullptr) != 0) {
      return nullptr;
    }
    image.reset(out);
  }
  if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
      vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    if (!apply(image, [](VipsImage* in, VipsImage** made) {
          return vips_colourspace(in, made, VIPS_INTERPRETATION_sRGB, nullptr);
        })) {
      return nullptr;
    }
  }
  if (vips_image_hasalpha(image.get())) {
    VipsArrayDouble* colour = vips_array_double_newv(3, static_cast<double>(plan.background[0]),
                                                     static_cast<double>(plan.background[1]),
                                                     static_cast<double>(plan.background[2]));
    const bool flat = apply(image, [&](VipsImage* in, VipsImage** made) {
      return vips_flatten(in, made, "background", colour, nullptr);
    });
    vips_area_unref(VIPS_AREA(colour));
    if (!flat) return nullptr;
  }
  if (vips_image_get_bands(image.get()) > 3) {
    if (!apply(image, [](VipsImage* in, VipsImage** made) {
          return vips_extract_band(in, made, 0, "n", 3, nullptr);
        })) {
      return nullptr;
    }
  }
  if (vips_image_get_bands(image.get()) < 3) {
    if (!apply(image, [](VipsImage* in, VipsImage** made) {
          return vips_colourspace(in, made, VIPS_INTERPRETATION_sRGB, nullptr);
        })) {
      return nullptr;
    }
  }
  if (!apply(image,
             [](VipsImage* in, VipsImage** made) { return vips_cast_uchar(in, made, nullptr); })) {
    return nullptr;
  }
  return image;
}

// Computes the pixels strip by strip on the calling thread (never on libvips's workers), so
// that every warning of the picture reaches this thread's log. Written straight into the
// picture's own buffer: the pixels are never held twice.
std::optional<Trouble> computePixels(VipsImage* image, RgbaPicture& picture,
                                     const LoadTicket& ticket, const WarningLog& warnings) {
  if (vips_image_get_bands(image) != 3 || vips_image_get_format(image) != VIPS_FORMAT_UCHAR) {
    return Trouble{-1, "it has " + std::to_string(vips_image_get_bands(image)) + " channels"};
  }
  const int width = vips_image_get_width(image);
  const int height = vips_image_get_height(image);
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.rgba.assign(std::size_t{picture.width} * picture.height * 4, 0);
  Region region(vips_region_new(image));
  if (!region) return Trouble{-1, failureReason(ticket, warnings)};
  const std::size_t rowPixels = picture.width;
  for (int top = 0; top < height; top += kStripRows) {
    const VipsRect strip{0, top, width, std::min(kStripRows, height - top)};
    if (vips_region_prepare(region.get(), &strip) != 0) {
      return Trouble{top, failureReason(ticket, warnings)};
    }
    // Opacity is added here: libvips's operation for it may copy a small picture to memory
    // on its worker threads.
    for (int y = top; y < top + strip.height; ++y) {
      const auto* from =
          reinterpret_cast<const unsigned char*>(VIPS_REGION_ADDR(region.get(), 0, y));
      unsigned char* to = picture.rgba.data() + static_cast<std::size_t>(y) * rowPixels * 4;
      for (std::size_t x = 0; x < rowPixels; ++x) {
        to[4 * x] = from[3 * x];
        to[4 * x + 1] = from[3 * x + 1];
        to[4 * x + 2] = from[3 * x + 2];
        to[4 * x + 3] = 255;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string optionsFor(const Plan& plan, bool strict, int shrink) {
  std::string options = strict ? "fail_on=error" : "fail_on=none";
  if (plan.paged) options += ",page=" + std::to_string(plan.page) + ",n=1";
  if (shrink > 1) options += ",shrink=" + std::to_string(shrink);
  return options;
}

Image openHeader(std::span<const unsigned char> bytes, const Loader& loader,
                 const std::string& options) {
  if (loader.isMagick()) {
    return Image(vips_image_new_from_buffer(bytes.data(), bytes.size(), options.c_str(), "access",
                                            VIPS_ACCESS_SEQUENTIAL, nullptr));
  }
  Source source(vips_source_new_from_memory(bytes.data(), bytes.size()));
  if (!source) return nullptr;
  return Image(vips_image_new_from_source(source.get(), options.c_str(), "access",
                                          VIPS_ACCESS_SEQUENTIAL, nullptr));
}

std::optional<Trouble> attempt(std::span<const unsigned char> bytes, const Plan& plan, bool strict,
                               RgbaPicture& picture, const LoadTicket& ticket,
                               const WarningLog& warnings) {
  Image image = buildPipeline(bytes, plan, strict);
  if (!image) return Trouble{-1, failureReason(ticket, warnings)};
  return computePixels(image.get(), picture, ticket, warnings);
}

}  // namespace veldrin::import
