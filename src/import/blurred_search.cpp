#include "import/blurred_search.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "import/picture_error.h"
#include "import/two_parts.h"

namespace veldrin::import {
namespace {

double lumaOf(double red, double green, double blue) {
  return 0.299 * red + 0.587 * green + 0.114 * blue;
}

// How many times position p lies in the 3-wide window of position q (the edges repeated) on
// a line of n positions: 2 in the first or last position's own window, else 0 or 1.
int timesIn(int q, int p, int n) {
  int times = 0;
  for (int d = -1; d <= 1; ++d) times += std::clamp(q + d, 0, n - 1) == p ? 1 : 0;
  return times;
}

// s / d rounded, halves up, for |s| below 9 x 4096 x d: without a branch, as the sign of s
// is anybody's guess; d is 9 inside the picture, a division the compiler multiplies by.
inline int rounded(int s, int d) {
  constexpr int kLift = 9 * 4096;
  return static_cast<int>(static_cast<unsigned>(s + d / 2 + kLift * d) / static_cast<unsigned>(d)) -
         kLift;
}

// The most pixels of a unit the copy weights are kept for.
constexpr int kMostUnit = 8;

class Search {
 public:
  Search(const RgbaPicture& picture, std::span<const Rgb> palette, std::span<std::uint8_t> indices,
         const BlurredSearch& choices, unsigned threads)
      : picture_(picture),
        palette_(palette),
        indices_(indices),
        choices_(choices),
        width_(static_cast<int>(picture.width)),
        height_(static_cast<int>(picture.height)),
        unit_(std::clamp(choices.unitPixels, 1, kMostUnit)),
        rgbWeight_(choices.rgbWeight),
        labWeight_(choices.labWeight),
        lumaWeight_(81 * choices.lumaWeight),
        error_(std::size_t{picture.width} * picture.height * 3),
        luma_(palette.size()),
        alone_(palette.size()) {
    for (int others = 0; others < kMostUnit; ++others) {
      for (int same = 0; same <= others; ++same) {
        worthOf_[static_cast<std::size_t>(others * kMostUnit + same)] =
            static_cast<int>(81 * choices.copyWeight *
                                 (1.0 + (others > 0 ? static_cast<double>(same) / others : 0.0)) +
                             0.5);
      }
    }
    for (std::size_t i = 0; i < palette.size(); ++i) {
      luma_[i] = lumaOf(palette[i][0], palette[i][1], palette[i][2]);
      int least = 1 << 30;
      for (std::size_t j = 0; j < palette.size(); ++j) {
        int d = 0;
        for (std::size_t c = 0; c < 3; ++c) {
          const int e = palette[i][c] - palette[j][c];
          d += e * e;
        }
        if (j != i) least = std::min(least, d);
      }
      alone_[i] = least;
    }
    if (choices.labWeight > 0) findMetrics(threads);
    blurError(threads);
  }

  // Lines [first, last), each run right or left as `sweep` says.
  void sweepLines(int first, int last, int sweep) {
    NearestColour nearest(palette_);
    for (int y = first; y < last; ++y) {
      const bool rightward = (y + sweep) % 2 == 0;
      for (int step = 0; step < width_; ++step) {
        lookAt(rightward ? step : width_ - 1 - step, y, nearest);
      }
    }
  }

 private:
  std::size_t at(int x, int y) const {
    return static_cast<std::size_t>(y) * picture_.width + static_cast<std::size_t>(x);
  }

  // The cell of 8 levels a channel that holds a pixel's original colour.
  std::size_t cellOf(std::size_t p) const {
    const std::uint8_t* o = picture_.rgba.data() + 4 * p;
    return std::size_t{o[0]} >> 3 << 10 | std::size_t{o[1]} >> 3 << 5 | std::size_t{o[2]} >> 3;
  }

  // For each cell the picture's colours fall in, the six numbers of a symmetric M such that
  // d' M d is near the squared CIEDE2000 difference that a small change d of sRGB levels
  // makes at the cell's middle.
  void findMetrics(unsigned threads) {
    constexpr std::size_t kCells = std::size_t{1} << 15;
    std::vector<std::uint8_t> used(kCells, 0);
    for (std::size_t p = 0; p < std::size_t{picture_.width} * picture_.height; ++p)
      used[cellOf(p)] = 1;
    metrics_.assign(kCells * 6, 0.0);
    inTwoParts(threads, [&](int part) {
      for (std::size_t cell = part == 0 ? 0 : kCells / 2; cell < (part == 0 ? kCells / 2 : kCells);
           ++cell) {
        if (used[cell] == 0) continue;
        // The middle of the cell, in ninths of a level as labOfNinths takes it, and a step of
        // two levels each way.
        const int middle[3] = {9 * static_cast<int>((cell >> 10 & 31) * 8 + 4),
                               9 * static_cast<int>((cell >> 5 & 31) * 8 + 4),
                               9 * static_cast<int>((cell & 31) * 8 + 4)};
        // Squared CIEDE2000 differences of steps of two levels along each channel and each
        // pair of channels give the quadratic form: M_ii = E(i)^2 / h^2, and
        // M_ij = (E(i + j)^2 - E(i)^2 - E(j)^2) / 2h^2.
        const Lab centre = labOfNinths(middle[0], middle[1], middle[2]);
        const auto squared = [&](int red, int green, int blue) {
          const double e = colourDifference(
              centre,
              labOfNinths(middle[0] + 18 * red, middle[1] + 18 * green, middle[2] + 18 * blue));
          return e * e / 4.0;
        };
        const double along[3] = {squared(1, 0, 0), squared(0, 1, 0), squared(0, 0, 1)};
        const auto entry = [&](std::size_t a, std::size_t b) {
          if (a == b) return along[a];
          const int step[3] = {a == 0 || b == 0 ? 1 : 0, a == 1 || b == 1 ? 1 : 0,
                               a == 2 || b == 2 ? 1 : 0};
          return (squared(step[0], step[1], step[2]) - along[a] - along[b]) / 2;
        };
        double* m = metrics_.data() + cell * 6;
        m[0] = entry(0, 0);
        m[1] = entry(0, 1);
        m[2] = entry(0, 2);
        m[3] = entry(1, 1);
        m[4] = entry(1, 2);
        m[5] = entry(2, 2);
      }
    });
  }

  // Each pixel's 3 x 3 box sum of (picture - original) in each channel, nine times the
  // difference of the blurred pictures: each line summed across, three lines at a time down,
  // the halves of the picture at once.
  void blurError(unsigned threads) {
    const int middle = height_ / 2;
    inTwoParts(threads, [&](int part) {
      const int first = part == 0 ? 0 : middle;
      const int last = part == 0 ? middle : height_;
      if (first == last) return;
      const std::size_t across = picture_.width * 3;
      // Line y's sums across, in slot (y + 3) % 3 of three; the line before `first` first.
      std::vector<int> lines(3 * across);
      const auto sumAcross = [&](int y) {
        const int line = std::clamp(y, 0, height_ - 1);
        const std::uint8_t* source = picture_.rgba.data() + at(0, line) * 4;
        const std::uint8_t* index = indices_.data() + at(0, line);
        int* out = lines.data() + static_cast<std::size_t>((y + 3) % 3) * across;
        const auto difference = [&](int x, std::size_t c) {
          return palette_[index[x]][c] - source[4 * static_cast<std::size_t>(x) + c];
        };
        for (int x = 0; x < width_; ++x) {
          const int left = std::max(x - 1, 0);
          const int right = std::min(x + 1, width_ - 1);
          for (std::size_t c = 0; c < 3; ++c) {
            out[3 * static_cast<std::size_t>(x) + c] =
                difference(left, c) + difference(x, c) + difference(right, c);
          }
        }
      };
      sumAcross(first - 1);
      sumAcross(first);
      for (int y = first; y < last; ++y) {
        sumAcross(y + 1);
        const int* up = lines.data() + static_cast<std::size_t>((y + 2) % 3) * across;
        const int* here = lines.data() + static_cast<std::size_t>(y % 3) * across;
        const int* down = lines.data() + static_cast<std::size_t>((y + 1) % 3) * across;
        std::int16_t* out = error_.data() + at(0, y) * 3;
        for (std::size_t k = 0; k < across; ++k) {
          out[k] = static_cast<std::int16_t>(up[k] + here[k] + down[k]);
        }
      }
    });
  }

  void lookAt(int x, int y, NearestColour& nearest) {
    const std::size_t p = at(x, y);
    if (!choices_.kept.empty() && choices_.kept[p] != 0) return;
    const bool inner = x > 0 && y > 0 && x + 1 < width_ && y + 1 < height_;
    const std::size_t row = picture_.width * 3;
    // The errors of the boxes that hold this pixel, summed as many times as each holds it,
    // and the sum of the squares of those times.
    int sum[3] = {0, 0, 0};
    int squares = 9;
    if (inner) {
      const std::int16_t* e = error_.data() + (p - picture_.width - 1) * 3;
      for (int r = 0; r < 3; ++r, e += row) {
        sum[0] += e[0] + e[3] + e[6];
        sum[1] += e[1] + e[4] + e[7];
        sum[2] += e[2] + e[5] + e[8];
      }
    } else {
      squares = 0;
      forEdgeBoxes(x, y, [&](std::size_t q, int times) {
        for (std::size_t c = 0; c < 3; ++c) sum[c] += times * error_[q + c];
        squares += times * times;
      });
    }
    const int now = indices_[p];
    const Rgb& colour = palette_[static_cast<std::size_t>(now)];
    // The colour that would leave these boxes' squared error least.
    int wanted[3];
    int apart = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int shift = inner ? rounded(sum[c], 9) : rounded(sum[c], squares);
      wanted[c] = std::clamp(colour[c] - shift, 0, 255);
      apart += (wanted[c] - colour[c]) * (wanted[c] - colour[c]);
    }
    // Up to one nearest entry and four copy sources; a source met twice is weighed twice,
    // to the same cost.
    int candidates[5];
    int found = 0;
    // Nearer to its entry than half the way to any other, the colour is that entry's own.
    if (4 * apart >= alone_[static_cast<std::size_t>(now)]) {
      const int other = nearest(wanted[0], wanted[1], wanted[2]);
      if (other != now) candidates[found++] = other;
    }
    // The indices a copy would repeat: the pixel a unit aside, above and below.
    int sources[4];
    int worth[4];
    int places = 0;
    if (choices_.copyWeight > 0) {
      const int unitStart = x / unit_ * unit_;
      const int unitEnd = std::min(unitStart + unit_, width_);
      const std::uint8_t* unitFirst =
          indices_.data() + (p - static_cast<std::size_t>(x - unitStart));
      const auto place = [&](bool valid, std::ptrdiff_t offset) {
        if (!valid) return;
        const std::uint8_t* there = unitFirst + offset;
        const int source = there[x - unitStart];
        // Worth more where the rest of the unit repeats that place already.
        int same = 0;
        for (int u = 0; u < unitEnd - unitStart; ++u) {
          same += u != x - unitStart && unitFirst[u] == there[u] ? 1 : 0;
        }
        sources[places] = source;
        worth[places++] =
            worthOf_[static_cast<std::size_t>((unitEnd - unitStart - 1) * kMostUnit + same)];
        candidates[found] = source;
        found += source != now ? 1 : 0;
      };
      const std::ptrdiff_t line = width_;
      place(unitStart >= unit_, -unit_);
      place(unitEnd + unit_ <= width_, unit_);
      place(y > 0, -line);
      place(y + 1 < height_, line);
    }
    if (found == 0) return;
    const auto copies = [&](int index) {
      int value = 0;
      for (int k = 0; k < places; ++k) value += sources[k] == index ? worth[k] : 0;
      return value;
    };
    const std::uint8_t* own = picture_.rgba.data() + 4 * p;
    const double ownLuma = lumaOf(own[0], own[1], own[2]);
    const double nowLuma = luma_[static_cast<std::size_t>(now)] - ownLuma;
    const double nowCost = lumaWeight_ * nowLuma * nowLuma - copies(now);
    // With a weight on CIEDE2000, the metric at this pixel's colour.
    const double* m = metrics_.empty() ? nullptr : metrics_.data() + cellOf(p) * 6;
    double bestCost = 0;
    int best = now;
    for (int k = 0; k < found; ++k) {
      const int index = candidates[k];
      const Rgb& other = palette_[static_cast<std::size_t>(index)];
      // The change of the boxes' squared error, in 81sts of a level squared.
      int plain = 0;
      int d[3];
      for (std::size_t c = 0; c < 3; ++c) {
        d[c] = other[c] - colour[c];
        plain += d[c] * (2 * sum[c] + d[c] * squares);
      }
      double blurred = rgbWeight_ * plain;
      if (m != nullptr) {
        // The same in squared CIEDE2000: d' M (2 sum + d x squares).
        const double md[3] = {m[0] * d[0] + m[1] * d[1] + m[2] * d[2],
                              m[1] * d[0] + m[3] * d[1] + m[4] * d[2],
                              m[2] * d[0] + m[4] * d[1] + m[5] * d[2]};
        double lab = 0;
        for (std::size_t c = 0; c < 3; ++c) lab += md[c] * (2 * sum[c] + d[c] * squares);
        blurred += labWeight_ * lab;
      }
      const double luma = luma_[static_cast<std::size_t>(index)] - ownLuma;
      // In 81sts of a level squared, as the blurred error.
      const double cost = blurred + lumaWeight_ * luma * luma - copies(index) - nowCost;
      const bool better = cost < bestCost;
      bestCost = better ? cost : bestCost;
      best = better ? index : best;
    }
    if (best == now) return;
    const Rgb& chosen = palette_[static_cast<std::size_t>(best)];
    const int change[3] = {chosen[0] - colour[0], chosen[1] - colour[1], chosen[2] - colour[2]};
    if (inner) {
      std::int16_t* e = error_.data() + (p - picture_.width - 1) * 3;
      for (int r = 0; r < 3; ++r, e += row) {
        for (std::size_t k = 0; k < 9; ++k) e[k] = static_cast<std::int16_t>(e[k] + change[k % 3]);
      }
    } else {
      forEdgeBoxes(x, y, [&](std::size_t q, int times) {
        for (std::size_t c = 0; c < 3; ++c) {
          error_[q + c] = static_cast<std::int16_t>(error_[q + c] + times * change[c]);
        }
      });
    }
    indices_[p] = static_cast<std::uint8_t>(best);
  }

  // For a pixel on the picture's edge, each box that holds it, by its place in error_, and
  // how many times it holds it.
  template <class Each>
  void forEdgeBoxes(int x, int y, const Each& each) const {
    for (int qy = std::max(y - 1, 0); qy <= std::min(y + 1, height_ - 1); ++qy) {
      for (int qx = std::max(x - 1, 0); qx <= std::min(x + 1, width_ - 1); ++qx) {
        const int times = timesIn(qy, y, height_) * timesIn(qx, x, width_);
        if (times > 0) each(at(qx, qy) * 3, times);
      }
    }
  }

  const RgbaPicture& picture_;
  std::span<const Rgb> palette_;
  std::span<std::uint8_t> indices_;
  const BlurredSearch& choices_;
  int width_;
  int height_;
  int unit_;
  double rgbWeight_;
  double labWeight_;
  double lumaWeight_;  // in 81sts of a level squared, as the blurred error
  // Each pixel's box error, three channels: at most 9 x 255 either way.
  std::vector<std::int16_t> error_;
  std::vector<double> luma_;  // each entry's luma
  std::vector<int> alone_;
  // With a weight on CIEDE2000, each cell's metric (see findMetrics), six numbers; else empty.
  std::vector<double> metrics_;  // each entry's squared distance to its nearest other entry
  // A copy's worth by the unit's other pixels and how many of them repeat the same place, in
  // 81sts.
  std::array<int, kMostUnit * kMostUnit> worthOf_{};
};

}  // namespace

void searchBlurred(const RgbaPicture& picture, std::span<const Rgb> palette,
                   std::span<std::uint8_t> indices, const BlurredSearch& choices,
                   unsigned threads) {
  if (picture.width == 0 || picture.height == 0 || palette.size() < 2) return;
  Search search(picture, palette, indices, choices, threads);
  const int height = static_cast<int>(picture.height);
  // The halves leave two lines between them, done after: a pixel's choice reads, and its
  // change writes, the lines next to it alone, so the halves never meet.
  const int middle = height / 2;
  for (int sweep = 0; sweep < choices.sweeps; ++sweep) {
    if (middle >= 2 && height - middle >= 2) {
      inTwoParts(threads, [&](int part) {
        if (part == 0) {
          search.sweepLines(0, middle - 1, sweep);
        } else {
          search.sweepLines(middle + 1, height, sweep);
        }
      });
      search.sweepLines(middle - 1, middle + 1, sweep);
    } else {
      search.sweepLines(0, height, sweep);
    }
  }
}

}  // namespace veldrin::import
