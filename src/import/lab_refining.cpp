#include "import/lab_refining.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "import/quantizing.h"
#include "import/two_parts.h"

namespace veldrin::import {
namespace {

Lab labOf(const Rgb& colour) { return labOfNinths(9 * colour[0], 9 * colour[1], 9 * colour[2]); }

}  // namespace

Rgb colourOfLab(const Lab& colour, bool levels) {
  const double fy = (colour[0] + 16) / 116;
  const double fx = fy + colour[1] / 500;
  const double fz = fy - colour[2] / 200;
  // CIELAB's curve undone.
  const auto flat = [](double f) {
    return f * f * f > 0.008856 ? f * f * f : (f - 16.0 / 116) / 7.787;
  };
  const double x = flat(fx) * 0.95047;
  const double y = flat(fy);
  const double z = flat(fz) * 1.08883;
  // XYZ to linear sRGB.
  constexpr double kToRgb[3][3] = {{3.24048134, -1.53715152, -0.49853633},
                                   {-0.96925495, 1.87599, 0.04155593},
                                   {0.05564664, -0.20404134, 1.05731107}};
  Rgb out;
  for (std::size_t c = 0; c < 3; ++c) {
    const double linear =
        std::clamp(kToRgb[c][0] * x + kToRgb[c][1] * y + kToRgb[c][2] * z, 0.0, 1.0);
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    const auto channel = static_cast<std::uint8_t>(std::lround(v * 255));
    out[c] = levels ? nearestLevel(channel) : channel;
  }
  return out;
}

void refineInLab(std::span<const Lab> samples, std::vector<Rgb>& palette, int steps, bool levels,
                 unsigned threads) {
  const std::size_t middle = samples.size() / 2;
  for (int step = 0; step < steps; ++step) {
    // The entries in single precision, in the order of their lightness: a search from the
    // sample's lightness outward ends where the lightness alone lies farther than the
    // nearest entry found.
    const std::size_t count = palette.size();
    struct Entry {
      float l, a, b;
      std::size_t index;
    };
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < count; ++k) {
      const Lab lab = labOf(palette[k]);
      entries.push_back(
          {static_cast<float>(lab[0]), static_cast<float>(lab[1]), static_cast<float>(lab[2]), k});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
      return x.l != y.l ? x.l < y.l : x.index < y.index;
    });
    // The samples in two halves, summed apart and then together: the same sums on one
    // thread or two.
    using Sums = std::vector<std::array<double, 4>>;
    Sums parts[2] = {Sums(count, {0, 0, 0, 0}), Sums(count, {0, 0, 0, 0})};
    inTwoParts(threads, [&](int part) {
      Sums& sums = parts[part];
      const std::size_t first = part == 0 ? 0 : middle;
      const std::size_t last = part == 0 ? middle : samples.size();
      for (std::size_t i = first; i < last; ++i) {
        const Lab& sample = samples[i];
        const auto l = static_cast<float>(sample[0]);
        const auto a = static_cast<float>(sample[1]);
        const auto b = static_cast<float>(sample[2]);
        float least = std::numeric_limits<float>::infinity();
        std::size_t nearest = count;
        // The distance is at least the squared lightness difference, so an entry whose
        // lightness alone lies farther than the least found is passed, and so are all
        // beyond it; an entry as near takes the place of one of a higher index.
        const auto consider = [&](const Entry& e) {
          const float dl = l - e.l;
          if (dl * dl > least) return false;
          const float da = a - e.a;
          const float db = b - e.b;
          const float d = dl * dl + da * da + db * db;
          if (d < least || (d == least && e.index < nearest)) {
            least = d;
            nearest = e.index;
          }
          return true;
        };
        const auto start = static_cast<std::size_t>(
            std::lower_bound(entries.begin(), entries.end(), l,
                             [](const Entry& e, float value) { return e.l < value; }) -
            entries.begin());
        for (std::size_t j = start; j < count && consider(entries[j]); ++j) {
        }
        for (std::size_t j = start; j > 0 && consider(entries[j - 1]); --j) {
        }
        for (std::size_t c = 0; c < 3; ++c) sums[nearest][c] += sample[c];
        sums[nearest][3] += 1;
      }
    });
    bool moved = false;
    for (std::size_t k = 0; k < count; ++k) {
      for (std::size_t c = 0; c < 4; ++c) parts[1][k][c] += parts[0][k][c];
      const double n = parts[1][k][3];
      if (n == 0) continue;
      const Rgb mean =
          colourOfLab({parts[1][k][0] / n, parts[1][k][1] / n, parts[1][k][2] / n}, levels);
      if (mean == palette[k] || std::find(palette.begin(), palette.end(), mean) != palette.end()) {
        continue;
      }
      palette[k] = mean;
      moved = true;
    }
    if (!moved) break;
  }
}

}  // namespace veldrin::import
