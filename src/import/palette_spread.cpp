/*
 * Measures how far a palette's colours stray from a single line through the colour cube: 0 when
 * they lie on one, as greys do, up to 1 when they spread as widely in a second direction. It sums
 * the covariance about the mean colour, takes its eigenvalues and returns the root of the second
 * over the greatest.
 */
#include "import/palette_spread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace veldrin::import {

double spreadOffLine(std::span<const Rgb> palette) {
  if (palette.empty()) return 0;
  std::array<double, 3> mean{};
  for (const Rgb& entry : palette) {
    for (std::size_t c = 0; c < 3; ++c) mean[c] += entry[c];
  }
  for (double& m : mean) m /= static_cast<double>(palette.size());
  // Left as sums, since a division by the count would cancel in the final ratio.
  std::array<std::array<double, 3>, 3> cov{};
  for (const Rgb& entry : palette) {
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t b = 0; b < 3; ++b) cov[a][b] += (entry[a] - mean[a]) * (entry[b] - mean[b]);
    }
  }
  // The eigenvalues of a symmetric 3 x 3 matrix in closed form, from the angle of the
  // deviatoric part.
  const double q = (cov[0][0] + cov[1][1] + cov[2][2]) / 3;
  double p2 = 2 * (cov[0][1] * cov[0][1] + cov[0][2] * cov[0][2] + cov[1][2] * cov[1][2]);
  for (std::size_t a = 0; a < 3; ++a) p2 += (cov[a][a] - q) * (cov[a][a] - q);
  const double p = std::sqrt(p2 / 6);
  if (p == 0) return q > 0 ? 1 : 0;  // alike every way, or a single colour
  std::array<std::array<double, 3>, 3> b{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) b[i][j] = (cov[i][j] - (i == j ? q : 0)) / p;
  }
  const double half = (b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                       b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                       b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0])) /
                      2;
  // Rounding can carry the half determinant just past 1, where acos gives NaN.
  const double angle = std::acos(std::clamp(half, -1.0, 1.0)) / 3;
  const double first = q + 2 * p * std::cos(angle);
  const double third = q + 2 * p * std::cos(angle + 2 * std::numbers::pi / 3);
  const double second = 3 * q - first - third;
  // Black and white alone give eigenvalues 3q, 0 and 0, so 0; rounding may leave the second
  // slightly negative.
  return std::min(1.0, std::sqrt(std::max(second, 0.0) / first));
}

}  // namespace veldrin::import
