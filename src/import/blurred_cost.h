#pragma once
// The cost that the blurred search lowers, followed as a picture's indices change: the
// squared error of each pixel's 3 x 3 box against the original's (the edges repeated, as
// blurredError measures), in sRGB levels and in squared CIEDE2000, and each pixel's own
// squared luma error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/palette_picture.h"
#include "import/remapping.h"

namespace veldrin::import {

class BlurredCost {
 public:
  /// The boxes that hold a pixel: their errors summed as many times as each holds it, and
  /// the sum of the squares of those times (9 inside the picture).
  struct Boxes {
    int sum[3] = {0, 0, 0};
    int squares = 9;
    bool inner = true;
  };

  /// The weights as BlurredSearch gives them: the boxes' squared error in sRGB levels and in
  /// squared CIEDE2000 (no metrics are found at 0), each pixel's squared luma error.
  BlurredCost(const RgbaPicture& picture, std::span<const Rgb> palette,
              std::span<std::uint8_t> indices, double rgbWeight, double labWeight,
              double lumaWeight, unsigned threads);

  std::size_t at(int x, int y) const {
    return static_cast<std::size_t>(y) * picture_.width + static_cast<std::size_t>(x);
  }

  Boxes boxesOf(int x, int y) const {
    if (!innerAt(x, y)) return edgeBoxes(x, y);
    Boxes boxes;
    const std::size_t row = picture_.width * 3;
    const std::int16_t* e = error_.data() + (at(x, y) - picture_.width - 1) * 3;
    for (int r = 0; r < 3; ++r, e += row) {
      boxes.sum[0] += e[0] + e[3] + e[6];
      boxes.sum[1] += e[1] + e[4] + e[7];
      boxes.sum[2] += e[2] + e[5] + e[8];
    }
    return boxes;
  }

  /// The luma of pixel p's original colour, and of an entry.
  double ownLumaOf(std::size_t p) const {
    const std::uint8_t* own = picture_.rgba.data() + 4 * p;
    return lumaOf(own[0], own[1], own[2]);
  }
  double entryLuma(int index) const { return luma_[static_cast<std::size_t>(index)]; }

  /// With a weight on CIEDE2000, the metric at pixel p's colour (see findMetrics); else none.
  const double* metricOf(std::size_t p) const {
    return metrics_.empty() ? nullptr : metrics_.data() + cellOf(p) * 6;
  }

  /// What giving a pixel of these boxes the entry `index` for `now` changes of the boxes'
  /// weighed squared error and the pixel's luma term, in 81sts of a level squared.
  double changeOf(const Boxes& boxes, int now, int index, double ownLuma, const double* m) const {
    const Rgb& colour = palette_[static_cast<std::size_t>(now)];
    const Rgb& other = palette_[static_cast<std::size_t>(index)];
    int plain = 0;
    int d[3];
    for (std::size_t c = 0; c < 3; ++c) {
      d[c] = other[c] - colour[c];
      plain += d[c] * (2 * boxes.sum[c] + d[c] * boxes.squares);
    }
    double blurred = rgbWeight_ * plain;
    if (m != nullptr) {
      // The same in squared CIEDE2000: d' M (2 sum + d x squares).
      const double md[3] = {m[0] * d[0] + m[1] * d[1] + m[2] * d[2],
                            m[1] * d[0] + m[3] * d[1] + m[4] * d[2],
                            m[2] * d[0] + m[4] * d[1] + m[5] * d[2]};
      double lab = 0;
      for (std::size_t c = 0; c < 3; ++c) lab += md[c] * (2 * boxes.sum[c] + d[c] * boxes.squares);
      blurred += labWeight_ * lab;
    }
    const double after = entryLuma(index) - ownLuma;
    const double before = entryLuma(now) - ownLuma;
    return blurred + lumaWeight_ * (after * after - before * before);
  }

  /// Gives pixel (x, y) the entry `index`, its boxes' errors following.
  void give(int x, int y, int index) {
    const std::size_t p = at(x, y);
    const Rgb& colour = palette_[indices_[p]];
    const Rgb& chosen = palette_[static_cast<std::size_t>(index)];
    const int change[3] = {chosen[0] - colour[0], chosen[1] - colour[1], chosen[2] - colour[2]};
    if (innerAt(x, y)) {
      const std::size_t row = picture_.width * 3;
      std::int16_t* e = error_.data() + (p - picture_.width - 1) * 3;
      for (int r = 0; r < 3; ++r, e += row) {
        for (std::size_t k = 0; k < 9; ++k) e[k] = static_cast<std::int16_t>(e[k] + change[k % 3]);
      }
    } else {
      changeAtEdge(x, y, change);
    }
    indices_[p] = static_cast<std::uint8_t>(index);
  }

 private:
  static double lumaOf(double red, double green, double blue) {
    return 0.299 * red + 0.587 * green + 0.114 * blue;
  }
  bool innerAt(int x, int y) const { return x > 0 && y > 0 && x + 1 < width_ && y + 1 < height_; }
  // The cell of 8 levels a channel that holds a pixel's original colour.
  std::size_t cellOf(std::size_t p) const {
    const std::uint8_t* o = picture_.rgba.data() + 4 * p;
    return std::size_t{o[0]} >> 3 << 10 | std::size_t{o[1]} >> 3 << 5 | std::size_t{o[2]} >> 3;
  }
  void findMetrics(unsigned threads);
  void blurError(unsigned threads);
  Boxes edgeBoxes(int x, int y) const;
  void changeAtEdge(int x, int y, const int change[3]);

  const RgbaPicture& picture_;
  std::span<const Rgb> palette_;
  std::span<std::uint8_t> indices_;
  int width_;
  int height_;
  double rgbWeight_;
  double labWeight_;
  double lumaWeight_;  // in 81sts of a level squared, as the blurred error
  // Each pixel's box error, three channels: at most 9 x 255 either way.
  std::vector<std::int16_t> error_;
  std::vector<double> luma_;  // each entry's luma
  // With a weight on CIEDE2000, each cell's metric (see findMetrics), six numbers; else empty.
  std::vector<double> metrics_;
};

}  // namespace veldrin::import
