#include "import/blurred_cost.h"

#include <algorithm>

#include "import/picture_error.h"
#include "import/two_parts.h"

namespace veldrin::import {
namespace {

// How many times position p lies in the 3-wide window of position q (the edges repeated) on
// a line of n positions: 2 in the first or last position's own window, else 0 or 1.
int timesIn(int q, int p, int n) {
  int times = 0;
  for (int d = -1; d <= 1; ++d) times += std::clamp(q + d, 0, n - 1) == p ? 1 : 0;
  return times;
}

// For a pixel on the picture's edge, each box that holds it, by its place in the box errors,
// and how many times it holds it.
template <class Each>
void forEdgeBoxes(int x, int y, int width, int height, const Each& each) {
  for (int qy = std::max(y - 1, 0); qy <= std::min(y + 1, height - 1); ++qy) {
    for (int qx = std::max(x - 1, 0); qx <= std::min(x + 1, width - 1); ++qx) {
      const int times = timesIn(qy, y, height) * timesIn(qx, x, width);
      if (times > 0) {
        each((static_cast<std::size_t>(qy) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(qx)) *
                 3,
             times);
      }
    }
  }
}

}  // namespace

BlurredCost::BlurredCost(const RgbaPicture& picture, std::span<const Rgb> palette,
                         std::span<std::uint8_t> indices, double rgbWeight, double labWeight,
                         double lumaWeight, unsigned threads)
    : picture_(picture),
      palette_(palette),
      indices_(indices),
      width_(static_cast<int>(picture.width)),
      height_(static_cast<int>(picture.height)),
      rgbWeight_(rgbWeight),
      labWeight_(labWeight),
      lumaWeight_(81 * lumaWeight),
      error_(std::size_t{picture.width} * picture.height * 3),
      luma_(palette.size()) {
  for (std::size_t i = 0; i < palette.size(); ++i) {
    luma_[i] = lumaOf(palette[i][0], palette[i][1], palette[i][2]);
  }
  if (labWeight > 0) findMetrics(threads);
  blurError(threads);
}

BlurredCost::Boxes BlurredCost::edgeBoxes(int x, int y) const {
  Boxes boxes;
  boxes.inner = false;
  boxes.squares = 0;
  forEdgeBoxes(x, y, width_, height_, [&](std::size_t q, int times) {
    for (std::size_t c = 0; c < 3; ++c) boxes.sum[c] += times * error_[q + c];
    boxes.squares += times * times;
  });
  return boxes;
}

void BlurredCost::changeAtEdge(int x, int y, const int change[3]) {
  forEdgeBoxes(x, y, width_, height_, [&](std::size_t q, int times) {
    for (std::size_t c = 0; c < 3; ++c) {
      error_[q + c] = static_cast<std::int16_t>(error_[q + c] + times * change[c]);
    }
  });
}

// For each cell the picture's colours fall in, the six numbers of a symmetric M such that
// d' M d is near the squared CIEDE2000 difference that a small change d of sRGB levels
// makes at the cell's middle.
void BlurredCost::findMetrics(unsigned threads) {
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
void BlurredCost::blurError(unsigned threads) {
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

}  // namespace veldrin::import
