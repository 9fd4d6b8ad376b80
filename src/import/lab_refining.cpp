#include "import/lab_refining.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "import/quantizing.h"

namespace veldrin::import {
namespace {

Lab labOf(const Rgb& colour) { return labOfNinths(9 * colour[0], 9 * colour[1], 9 * colour[2]); }

double squaredDistance(const Lab& a, const Lab& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
         (a[2] - b[2]) * (a[2] - b[2]);
}

}  // namespace

Rgb levelsOfLab(const Lab& colour) {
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
    out[c] = nearestLevel(static_cast<std::uint8_t>(std::lround(v * 255)));
  }
  return out;
}

void refineInLab(std::span<const Lab> samples, std::vector<Rgb>& palette, int steps) {
  for (int step = 0; step < steps; ++step) {
    std::vector<Lab> entries;
    for (const Rgb& entry : palette) entries.push_back(labOf(entry));
    std::vector<std::array<double, 4>> sums(palette.size(), {0, 0, 0, 0});
    for (const Lab& sample : samples) {
      std::size_t nearest = 0;
      double least = squaredDistance(sample, entries[0]);
      for (std::size_t k = 1; k < entries.size(); ++k) {
        const double d = squaredDistance(sample, entries[k]);
        if (d < least) {
          least = d;
          nearest = k;
        }
      }
      for (std::size_t c = 0; c < 3; ++c) sums[nearest][c] += sample[c];
      sums[nearest][3] += 1;
    }
    bool moved = false;
    for (std::size_t k = 0; k < palette.size(); ++k) {
      const double count = sums[k][3];
      if (count == 0) continue;
      const Rgb mean = levelsOfLab({sums[k][0] / count, sums[k][1] / count, sums[k][2] / count});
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
