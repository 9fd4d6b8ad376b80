#include "import/lab_refining.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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
    // The entries a channel at a time, in single precision, for a search the compiler can
    // run several entries at once.
    const std::size_t count = palette.size();
    std::array<std::vector<float>, 3> entries;
    for (const Rgb& entry : palette) {
      const Lab lab = labOf(entry);
      for (std::size_t c = 0; c < 3; ++c) entries[c].push_back(static_cast<float>(lab[c]));
    }
    // The samples in two halves, summed apart and then together: the same sums on one
    // thread or two.
    using Sums = std::vector<std::array<double, 4>>;
    Sums parts[2] = {Sums(count, {0, 0, 0, 0}), Sums(count, {0, 0, 0, 0})};
    inTwoParts(threads, [&](int part) {
      std::vector<float> distances(count);
      Sums& sums = parts[part];
      const std::size_t first = part == 0 ? 0 : middle;
      const std::size_t last = part == 0 ? middle : samples.size();
      for (std::size_t i = first; i < last; ++i) {
        const Lab& sample = samples[i];
        const auto l = static_cast<float>(sample[0]);
        const auto a = static_cast<float>(sample[1]);
        const auto b = static_cast<float>(sample[2]);
        for (std::size_t k = 0; k < count; ++k) {
          const float dl = l - entries[0][k];
          const float da = a - entries[1][k];
          const float db = b - entries[2][k];
          distances[k] = dl * dl + da * da + db * db;
        }
        std::size_t nearest = 0;
        for (std::size_t k = 1; k < count; ++k) {
          if (distances[k] < distances[nearest]) nearest = k;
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
