#include "import/quantizing.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "import/blurred_search.h"
#include "import/flat_areas.h"
#include "import/lab_refining.h"
#include "import/level_beyond.h"
#include "import/median_cut.h"
#include "import/palette_spread.h"
#include "import/picture_error.h"
#include "import/remapping.h"
#include "platform/processor.h"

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

bool moreColoursThan(const RgbaPicture& picture, int colours) {
  std::unordered_set<std::uint32_t> seen;
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    seen.insert(colourAt(picture, i));
    if (seen.size() > static_cast<std::size_t>(colours)) return true;
  }
  return false;
}

// A picture of few colours needs no quantizer: its colours in the order met become the
// palette, at 16 colours each taken to its nearest levels. Nothing when it has more colours
// than the palette holds (`many` then set), or when two of them would meet on the same
// levels: the quantizer then dithers to tell them apart.
std::optional<PalettePicture> exactPicture(const RgbaPicture& picture, int colours, bool& many) {
  many = false;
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
        if (entries.size() == static_cast<std::size_t>(colours)) {
          many = true;
          return std::nullopt;
        }
        const std::uint32_t entry = sixteen ? nearestLevels(rgb) : rgb;
        if (std::find(entries.begin(), entries.end(), entry) != entries.end()) {
          many = moreColoursThan(picture, colours);
          return std::nullopt;
        }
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

// libimagequant weighs colour differences after undoing this gamma: 0.6 keeps more of a
// picture than sRGB's own 0.45 at both depths.
constexpr double kGamma = 0.6;
// Its speed, 1 (slowest) to 10: only its palette is used, which the steps below refine, so
// a quick search is enough at 256 colours; 16 colours are quick to search well.
int speedFor(int colours) { return colours == 256 ? 8 : 2; }
// k-means steps on the palette, each moving every entry to the mean of the pixels nearest
// to it; at 256 colours one is enough before the refinement under the dithering.
constexpr int kRefineSteps = 3;
constexpr int kRefineSteps256 = 1;
// k-means steps in CIELAB at 256 colours, after the one in sRGB.
constexpr int kLabSteps256 = 2;
// Steps of refinement under the dithering at 256 colours; more start to overshoot.
constexpr int kDitheredSteps = 2;
// At 16 colours, steps on a free palette before it is taken to the levels, so that the
// levels land nearer to where the colours should be.
constexpr int kFreeSteps16 = 8;
// At 16 colours, how much more blurred error than the least a picture may have and still be
// chosen for its colour: 0.2 dB of PSNR.
constexpr double kNearError = 1.0471;

// At 16 colours the chosen picture is searched over for a nearer blur (see searchBlurred),
// the blurred error weighed in sRGB and more in CIEDE2000, which keeps the hues that error
// diffusion over so few colours gives up; each pixel's own squared luma error is weighed at
// full dithering (more as the dithering is turned down), and a MAG copy has its worth, a
// pixel's and a whole unit's. At 256 colours the same search takes more time than a batch of
// pictures may.
constexpr double kSearchRgbWeight16 = 1;
constexpr double kSearchLabWeight16 = 6;
constexpr double kSearchLumaWeight16 = 0.9;
constexpr double kSearchCopyWeight16 = 4;
constexpr int kSearchUnitPasses16 = 3;
constexpr double kSearchUnitWorth16 = 40;
// The luma term weighs in full from this spread of the palette off its line (spreadOffLine),
// less below it, none at all on greys.
constexpr double kFullLumaSpread16 = 0.15;

// Pictures of this many lines and more give libimagequant every second line at 256 colours.
constexpr std::size_t kHalfLinesFrom = 256;

// A quantizer's settings and the picture as it reads it. The pixels stay the caller's.
struct Quantizer {
  Quantizer(const RgbaPicture& picture, int colours, bool posterize) : attr(liq_attr_create()) {
    if (!attr) throw std::bad_alloc();
    check(liq_set_max_colors(attr.get(), colours), "take the number of colours");
    check(liq_set_speed(attr.get(), speedFor(colours)), "take the speed");
    // At 16 colours the palette is searched on the 4-bit levels from the start (each
    // channel's top four bits repeated below them, which is level x 17).
    if (posterize) check(liq_set_min_posterization(attr.get(), 4), "take the levels");
    // At 256 colours the steps after it move every entry, so every second line of a large
    // picture serves as well for its start, in half the time. libimagequant only reads the
    // lines, though its list of them is not const.
    const std::size_t every = colours == 256 && picture.height >= kHalfLinesFrom ? 2 : 1;
    for (std::size_t y = 0; y < picture.height; y += every) {
      rows.push_back(const_cast<std::uint8_t*>(picture.rgba.data()) + y * picture.width * 4);
    }
    image.reset(liq_image_create_rgba_rows(attr.get(), rows.data(), static_cast<int>(picture.width),
                                           static_cast<int>(rows.size()), kGamma));
    if (!image) throw QuantizeFailure{"libimagequant cannot take the picture"};
  }
  std::unique_ptr<liq_attr, AttrRelease> attr;
  std::vector<void*> rows;
  std::unique_ptr<liq_image, ImageRelease> image;
};

std::vector<Rgb> paletteOf(const liq_palette& found) {
  std::vector<Rgb> palette;
  for (unsigned i = 0; i < found.count && i < 256; ++i) {
    palette.push_back(Rgb{found.entries[i].r, found.entries[i].g, found.entries[i].b});
  }
  return palette;
}

// libimagequant's palette for the picture, posterized to the 4-bit levels or free.
std::vector<Rgb> foundPalette(const RgbaPicture& picture, int colours, bool posterize) {
  // OpenMP's thread count is each thread's own: a thread other than the one startQuantizing
  // ran on would otherwise start a team of every processor.
  omp_set_num_threads(1);
  // libimagequant's copy of the picture and its result go before the remapping.
  Quantizer quantizer(picture, colours, posterize);
  liq_result* made = nullptr;
  check(liq_image_quantize(quantizer.image.get(), quantizer.attr.get(), &made), "find a palette");
  const std::unique_ptr<liq_result, ResultRelease> result(made);
  std::vector<Rgb> palette = paletteOf(*liq_get_palette(result.get()));
  if (posterize) {
    // Its posterized entries already lie on the levels; this makes it certain.
    for (Rgb& entry : palette) {
      for (std::uint8_t& channel : entry) channel = nearestLevel(channel);
    }
  }
  return palette;
}

// A free palette taken to the nearest levels x 17. Colours that met on one level leave
// room: the levels below and above each colour fill it, so the dithering can still tell
// them apart.
std::vector<Rgb> levelsOf(const std::vector<Rgb>& found) {
  std::vector<Rgb> levels;
  const auto add = [&](const Rgb& level) {
    if (levels.size() < 16 && std::find(levels.begin(), levels.end(), level) == levels.end()) {
      levels.push_back(level);
    }
  };
  for (const Rgb& c : found) add(Rgb{nearestLevel(c[0]), nearestLevel(c[1]), nearestLevel(c[2])});
  const auto step = [](std::uint8_t channel, int direction) {
    const int level = channel / 17 * 17 + (direction > 0 && channel % 17 != 0 ? 17 : 0);
    return static_cast<std::uint8_t>(level);
  };
  for (const Rgb& c : found) {
    add(Rgb{step(c[0], -1), step(c[1], -1), step(c[2], -1)});
    add(Rgb{step(c[0], 1), step(c[1], 1), step(c[2], 1)});
  }
  return levels;
}

// A palette tried, the picture remapped to it, and how far that lies from the picture.
struct Candidate {
  std::vector<Rgb> palette;
  std::vector<std::uint8_t> indices;
  std::uint64_t error = 0;
};

}  // namespace

void startQuantizing() { omp_set_num_threads(1); }

std::uint8_t nearestLevel(std::uint8_t channel) {
  return static_cast<std::uint8_t>((channel + 8) / 17 * 17);
}

PalettePicture quantize(const RgbaPicture& picture, const QuantizeRequest& request) {
  bool many = false;
  if (auto exact = exactPicture(picture, request.colours, many)) return std::move(*exact);

  const bool levels = request.colours == 16;
  const unsigned threads = std::max(request.threads, 1u);
  // Few colours that meet on the levels are dithered everywhere, so that each keeps its own
  // brightness; in a picture of many, an area of one colour stays one colour. At 16 colours
  // the steps of a gradient are dithered: the levels lie 17 apart, and a step kept one
  // colour becomes a band; at 256 an entry lies a level or two from each.
  const std::vector<std::uint8_t> flat =
      many ? oneColourAreas(picture, kFlatAreaPixels,
                            levels ? GradientSteps::kLeftOut : GradientSteps::kKept)
           : std::vector<std::uint8_t>{};
  const RemapChoices choices{flat, levels ? 4 : 2, levels ? 48 : 6};
  const auto tried = [&](std::vector<Rgb> palette) {
    Candidate candidate{std::move(palette), {}, 0};
    candidate.indices = remapPicture(picture, candidate.palette, request.dither, choices);
    candidate.error = levels ? blurredError(picture, candidate.palette, candidate.indices) : 0;
    return candidate;
  };
  std::vector<Candidate> candidates;
  if (levels) {
    // The palette searched on the levels, and the same after a step under the dithering;
    // and the middles of a median cut's boxes after that step, which reach the rare and
    // saturated colours of some photographs that the means pull in.
    // Some are refined again in CIELAB, which keeps hues the steps on the squared sRGB
    // distance give up for brightness; the picture's colours in CIELAB serve both threads.
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    const std::vector<Lab> samples = labColours(picture, pixels >= 65536 ? 4 : 1);
    const auto inLab = [&](std::vector<Rgb> palette) {
      refineInLab(samples, palette, kRefineSteps, true, 1);
      return palette;
    };
    const auto posterized = [&](unsigned inner) {
      std::vector<Rgb> palette = foundPalette(picture, 16, true);
      refinePalette(picture, palette, kRefineSteps, true, inner);
      std::vector<Rgb> dithered = palette;
      refineDithered(picture, dithered, request.dither, true, inner);
      std::vector<Rgb> cut = levelsOf(medianCutPalette(picture, 16));
      refineDithered(picture, cut, request.dither, true, inner);
      std::vector<Candidate> some;
      some.push_back(tried(std::move(palette)));
      some.push_back(tried(inLab(dithered)));
      some.push_back(tried(std::move(dithered)));
      some.push_back(tried(std::move(cut)));
      return some;
    };
    // A free palette taken to the levels keeps more of some photographs, and the same after
    // a step under the dithering reaches their saturated colours.
    const auto free = [&](unsigned inner) {
      std::vector<Rgb> palette = foundPalette(picture, 16, false);
      refinePalette(picture, palette, kFreeSteps16, false, inner);
      palette = levelsOf(palette);
      refinePalette(picture, palette, kRefineSteps, true, inner);
      std::vector<Rgb> dithered = palette;
      refineDithered(picture, dithered, request.dither, true, inner);
      std::vector<Rgb> labDithered = inLab(palette);
      refineDithered(picture, labDithered, request.dither, true, inner);
      std::vector<Rgb> ditheredLab = inLab(dithered);
      std::vector<Rgb> twice = ditheredLab;
      refineDithered(picture, twice, request.dither, true, inner);
      std::vector<Candidate> some;
      some.push_back(tried(std::move(palette)));
      some.push_back(tried(std::move(dithered)));
      some.push_back(tried(std::move(labDithered)));
      some.push_back(tried(std::move(ditheredLab)));
      some.push_back(tried(std::move(twice)));
      return some;
    };
    // Both at once where two threads are allowed: the same candidates either way.
    std::future<std::vector<Candidate>> second;
    if (threads >= 2 && usableProcessors() >= 2) {
      try {
        second = std::async(std::launch::async, free, 1u);
      } catch (const std::system_error&) {
        // Both here.
      }
    }
    candidates = posterized(second.valid() ? 1 : threads);
    for (Candidate& candidate : second.valid() ? second.get() : free(threads)) {
      candidates.push_back(std::move(candidate));
    }
    // The palette of the least blurred error with the level beyond the mean that it leaves
    // farthest unreached.
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      if (candidates[i].error < candidates[nearest].error) nearest = i;
    }
    if (auto beyond = withLevelBeyond(picture, candidates[nearest].palette)) {
      candidates.push_back(tried(std::move(*beyond)));
    }
  } else {
    std::vector<Rgb> palette = foundPalette(picture, 256, false);
    refinePalette(picture, palette, kRefineSteps256, false, threads);
    // Steps in CIELAB keep hues the step on the squared sRGB distance trades for brightness;
    // every eighth pixel of a large picture serves as well as every fourth, in half the time.
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    refineInLab(labColours(picture, pixels >= 65536 ? 8 : 1), palette, kLabSteps256, false,
                threads);
    for (int step = 0; step < kDitheredSteps; ++step) {
      refineDithered(picture, palette, request.dither, false, threads);
    }
    candidates.push_back(tried(std::move(palette)));
  }
  // The picture nearest to the original in colour as the eye sees it, among those whose
  // blurred error is near the least: the squared error alone keeps greys and browns where
  // the eye sees hues.
  std::uint64_t least = candidates[0].error;
  for (const Candidate& candidate : candidates) least = std::min(least, candidate.error);
  std::size_t best = 0;
  double bestDifference = 0;
  bool found = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (static_cast<double>(candidates[i].error) > static_cast<double>(least) * kNearError) {
      continue;
    }
    const double difference =
        candidates.size() == 1
            ? 0
            : blurredColourDifference(picture, candidates[i].palette, candidates[i].indices);
    if (!found || difference < bestDifference) {
      best = i;
      bestDifference = difference;
      found = true;
    }
  }
  const std::vector<Rgb>& palette = candidates[best].palette;
  if (levels && request.dither > 0) {
    BlurredSearch search;
    search.kept = flat;
    search.unitPixels = choices.unitPixels;
    search.rgbWeight = kSearchRgbWeight16;
    search.labWeight = kSearchLabWeight16;
    // Over a palette along one line of colours (greys, a ramp of one hue) there is no other
    // hue to move the grain into, and the luma term could only take the dithering back.
    const double spread = std::min(1.0, spreadOffLine(palette) / kFullLumaSpread16);
    search.lumaWeight = spread * kSearchLumaWeight16 / std::min(request.dither, 1.0f);
    search.copyWeight = kSearchCopyWeight16;
    search.unitPasses = kSearchUnitPasses16;
    search.unitWorth = kSearchUnitWorth16;
    searchBlurred(picture, palette, candidates[best].indices, search, threads);
  }

  PalettePicture out;
  out.width = picture.width;
  out.height = picture.height;
  out.colours = request.colours;
  out.indices = std::move(candidates[best].indices);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    setEntry(
        out.palette, i,
        std::uint32_t{palette[i][0]} << 16 | std::uint32_t{palette[i][1]} << 8 | palette[i][2]);
  }
  return out;
}

}  // namespace veldrin::import
