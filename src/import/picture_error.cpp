/*
 * Scores a remapped picture against its original after blurring both by a 3 x 3 box, so that a
 * dithered patch counts as the colour it averages to. One measure sums squared RGB differences in
 * integers; the other takes the blurred colours through linear light and CIELAB to a CIEDE2000
 * mean. Box sums are left undivided as ninths of a level, 0 to 2295, and linearOfNinths does the
 * division. The functions share no state; both measures need one index a pixel, each below the
 * palette's size.
 */
#include "import/picture_error.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veldrin::import {

std::uint64_t blurredError(const RgbaPicture& picture, std::span<const Rgb> palette,
                           std::span<const std::uint8_t> indices) {
  const std::size_t width = picture.width;
  const std::size_t height = picture.height;
  if (width == 0 || height == 0) return 0;
  // The blur is linear, so the difference is blurred once: across each line into `across`,
  // then down the lines, three lines of `across` kept at a time.
  const auto differenceAt = [&](std::size_t x, std::size_t y, int c) {
    const std::size_t i = y * width + x;
    return static_cast<int>(picture.rgba[4 * i + static_cast<std::size_t>(c)]) -
           static_cast<int>(palette[indices[i]][static_cast<std::size_t>(c)]);
  };
  // Signed, because a difference may be negative: each sum of three lies within -765 to 765.
  std::vector<int> across(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // At an edge the pixel stands in for its missing neighbour, so it counts twice, or three
      // times in a picture one pixel wide.
      const std::size_t left = x == 0 ? 0 : x - 1;
      const std::size_t right = x + 1 == width ? x : x + 1;
      for (int c = 0; c < 3; ++c) {
        across[(y * width + x) * 3 + static_cast<std::size_t>(c)] =
            differenceAt(left, y, c) + differenceAt(x, y, c) + differenceAt(right, y, c);
      }
    }
  }
  std::uint64_t sum = 0;
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t up = y == 0 ? 0 : y - 1;
    const std::size_t down = y + 1 == height ? y : y + 1;
    for (std::size_t k = 0; k < width * 3; ++k) {
      // At most 9 x 255 = 2295 either way. It is not divided by 9, which is why the squares come
      // out in units of 1/81.
      const std::int64_t box =
          across[up * width * 3 + k] + across[y * width * 3 + k] + across[down * width * 3 + k];
      sum += static_cast<std::uint64_t>(box * box);
    }
  }
  return sum;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

double degrees(double value) { return value * kPi / 180; }

// sRGB's curve undone, for a channel in ninths of a level.
double linearOfNinths(int ninths) {
  // White is 9 x 255 = 2295 ninths, which gives 1.0.
  const double v = ninths / (9.0 * 255.0);
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The straight piece near zero replaces the cube root where that is steepest; at 0 it gives
// 16/116, so black gets a lightness of exactly 116 x 16/116 - 16 = 0.
double labCurve(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; }

// Takes linear channels of 0 to 1. Dividing by the white point brings white to about 1 in x, y and
// z, so its lightness is 100 and its a and b are close to 0.
Lab labOfLinear(double r, double g, double b) {
  // XYZ over the D65 white.
  const double x = (0.412453 * r + 0.357580 * g + 0.180423 * b) / 0.95047;
  const double y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.08883;
  const double fx = labCurve(x);
  const double fy = labCurve(y);
  const double fz = labCurve(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace

Lab labOfNinths(int red, int green, int blue) {
  return labOfLinear(linearOfNinths(red), linearOfNinths(green), linearOfNinths(blue));
}

std::vector<Lab> labColours(const RgbaPicture& picture, std::size_t stride) {
  // Only 256 levels can occur, so the costly power is taken once for each and not three times a
  // pixel.
  std::array<double, 256> linear;
  for (std::size_t v = 0; v < linear.size(); ++v) {
    linear[v] = linearOfNinths(9 * static_cast<int>(v));
  }
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  std::vector<Lab> colours;
  // Rounded up, as pixel 0 is always taken: 10 pixels at stride 3 give (10 + 2) / 3 = 4 colours,
  // from pixels 0, 3, 6 and 9. A stride of 0 would divide by zero.
  colours.reserve((pixels + stride - 1) / stride);
  for (std::size_t i = 0; i < pixels; i += stride) {
    const std::uint8_t* p = picture.rgba.data() + 4 * i;
    colours.push_back(labOfLinear(linear[p[0]], linear[p[1]], linear[p[2]]));
  }
  return colours;
}

double colourDifference(const Lab& first, const Lab& second) {
  // Rises from 0 for a grey through about 0.71 at chroma 25 towards 1 for strong colours; it
  // steers both the stretch of a and the rotation term.
  const auto seventh = [](double c) {
    const double c2 = c * c;
    const double c7 = c2 * c2 * c2 * c;
    constexpr double k25 = 6103515625.0;  // 25 to the 7th
    return std::sqrt(c7 / (c7 + k25));
  };
  const double meanChroma = (std::hypot(first[1], first[2]) + std::hypot(second[1], second[2])) / 2;
  // Stretches a by up to 1.5 near grey and hardly at all for strong colours. Chroma and hue below
  // must come from the stretched a1 and a2, not from the Lab values.
  const double stretch = 1 + 0.5 * (1 - seventh(meanChroma));
  const double a1 = first[1] * stretch;
  const double a2 = second[1] * stretch;
  const double c1 = std::hypot(a1, first[2]);
  const double c2 = std::hypot(a2, second[2]);
  // atan2 gives -pi to pi; the hue formulas below expect 0 to 2 pi.
  const auto hueOf = [](double b, double a) {
    const double h = std::atan2(b, a);
    return h < 0 ? h + 2 * kPi : h;
  };
  const double h1 = hueOf(first[2], a1);
  const double h2 = hueOf(second[2], a2);
  // A colour without chroma has no hue. The hue difference is then 0, and the mean hue stays the
  // plain sum: the grey adds 0, which leaves the other colour's hue.
  const bool grey = c1 * c2 == 0;
  double dh = h2 - h1;
  // Takes the shorter way round the circle: from 10 to 350 degrees is 340, which becomes -20.
  if (dh > kPi) dh -= 2 * kPi;
  if (dh < -kPi) dh += 2 * kPi;
  if (grey) dh = 0;
  const double dL = second[0] - first[0];
  const double dC = c2 - c1;
  const double dH = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2);
  const double meanL = (first[0] + second[0]) / 2;
  const double meanC = (c1 + c2) / 2;
  double meanH = h1 + h2;
  if (!grey) {
    if (std::abs(h1 - h2) <= kPi) {
      meanH /= 2;
    } else {
      // The mean must lie on the shorter arc too: 350 and 20 degrees sum to 370, and (370 - 360) /
      // 2 = 5, where plain halving would give 185.
      meanH = meanH < 2 * kPi ? (meanH + 2 * kPi) / 2 : (meanH - 2 * kPi) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos(meanH - degrees(30)) + 0.24 * std::cos(2 * meanH) +
                   0.32 * std::cos(3 * meanH + degrees(6)) -
                   0.20 * std::cos(4 * meanH - degrees(63));
  const double turn = degrees(30) * std::exp(-std::pow((meanH - degrees(275)) / degrees(25), 2));
  const double fromMiddle = (meanL - 50) * (meanL - 50);
  const double sl = 1 + 0.015 * fromMiddle / std::sqrt(20 + fromMiddle);
  const double sc = 1 + 0.045 * meanC;
  const double sh = 1 + 0.015 * meanC * t;
  // Ties chroma and hue together around hue 275 degrees, the blues; elsewhere turn falls to almost
  // 0 and the term vanishes.
  const double rotation = -std::sin(2 * turn) * 2 * seventh(meanC);
  const double l = dL / sl;
  const double c = dC / sc;
  const double h = dH / sh;
  // The rotation product can be negative, so the sum is held at 0 or above lest rounding hand sqrt
  // a negative value.
  return std::sqrt(std::max(0.0, l * l + c * c + h * h + rotation * c * h));
}

double blurredColourDifference(const RgbaPicture& picture, std::span<const Rgb> palette,
                               std::span<const std::uint8_t> indices) {
  const std::size_t width = picture.width;
  const std::size_t height = picture.height;
  if (width == 0 || height == 0) return 0;
  // One entry for each possible box sum, 0 to 2295, so a sum serves directly as the index.
  std::vector<double> linear(9 * 255 + 1);
  for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = linearOfNinths(static_cast<int>(i));
  const auto lab = [&](const int ninths[3]) {
    return labOfLinear(linear[static_cast<std::size_t>(ninths[0])],
                       linear[static_cast<std::size_t>(ninths[1])],
                       linear[static_cast<std::size_t>(ninths[2])]);
  };
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t y = 0; y < height; y += 2) {
    const std::size_t lines[3] = {y == 0 ? 0 : y - 1, y, y + 1 == height ? y : y + 1};
    // Every second pixel, on every other sampled line the others, so that no dithered
    // pattern of two pixels is seen in one phase only.
    for (std::size_t x = y / 2 % 2; x < width; x += 2) {
      const std::size_t columns[3] = {x == 0 ? 0 : x - 1, x, x + 1 == width ? x : x + 1};
      int original[3] = {0, 0, 0};
      int remapped[3] = {0, 0, 0};
      for (const std::size_t line : lines) {
        for (const std::size_t column : columns) {
          const std::size_t i = line * width + column;
          for (std::size_t c = 0; c < 3; ++c) {
            original[c] += picture.rgba[4 * i + c];
            remapped[c] += palette[indices[i]][c];
          }
        }
      }
      sum += colourDifference(lab(original), lab(remapped));
      ++count;
    }
  }
  return sum / static_cast<double>(count);
}

}  // namespace veldrin::import
