/*
 * Moves a palette's colours towards the means of the samples nearest to them, measured in CIELAB.
 * In each step refineInLab converts the palette to Lab, builds a NearestInLab over it, sums the
 * samples by their nearest entry, and takes each mean back to sRGB through colourOfLab.
 * NearestInLab keeps the entries sorted by lightness so that a search can stop early, and answers
 * with the index in the palette it was given, either entry by entry or by groups with AVX2.
 */
#include "import/lab_refining.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "import/nearest_wide.h"
#include "import/quantizing.h"
#include "import/two_parts.h"
#include "platform/processor.h"

namespace veldrin::import {
namespace {

// labOfNinths counts in ninths of a level, so a channel of 255 goes in as 2295.
Lab labOf(const Rgb& colour) { return labOfNinths(9 * colour[0], 9 * colour[1], 9 * colour[2]); }

}  // namespace

Rgb colourOfLab(const Lab& colour, bool levels) {
  const double fy = (colour[0] + 16) / 116;
  const double fx = fy + colour[1] / 500;
  const double fz = fy - colour[2] / 200;
  // CIELAB's curve undone.
  const auto flat = [](double f) {
    // Below the threshold the curve is a straight line, which brings black to exactly nothing: a
    // lightness of 0 gives f = 16 / 116, whose cube of about 0.0026 is under 0.008856, and the
    // line then yields 0.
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
    // A Lab colour may lie outside what sRGB can show. The clamp keeps pow from a negative base
    // and the rounded channel within 0 to 255.
    const double linear =
        std::clamp(kToRgb[c][0] * x + kToRgb[c][1] * y + kToRgb[c][2] * z, 0.0, 1.0);
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    const auto channel = static_cast<std::uint8_t>(std::lround(v * 255));
    out[c] = levels ? nearestLevel(channel) : channel;
  }
  return out;
}

std::vector<NearestInLab::Way> NearestInLab::availableWays() {
  std::vector<Way> ways{Way::kOneByOne};
  // The constructor does not check the processor itself, so a caller that names a way should take
  // it from this list.
  if (avx2NearestBuilt() && processorFeatures().avx2) ways.push_back(Way::kWide);
  return ways;
}

NearestInLab::NearestInLab(std::span<const Lab> palette, Way way) {
  for (std::size_t k = 0; k < palette.size(); ++k) {
    entries_.push_back({static_cast<float>(palette[k][0]), static_cast<float>(palette[k][1]),
                        static_cast<float>(palette[k][2]), k});
  }
  // Equal lightnesses are ordered by index, so the order does not hang on the sort.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& x, const Entry& y) {
    return x.l != y.l ? x.l < y.l : x.index < y.index;
  });
  // The empty groups_ is what tells operator() to go entry by entry.
  if (way != Way::kWide) return;
  // The last group is filled up with copies of the lightest entry, which change neither its
  // lightness nor any nearest entry.
  const std::size_t count = (entries_.size() + kWideGroupEntries - 1) / kWideGroupEntries;
  groups_.resize(count * kLabGroupFloats);
  indices_.resize(count * kWideGroupEntries);
  lightness_.resize(2 * count);
  for (std::size_t i = 0; i < count * kWideGroupEntries; ++i) {
    const Entry& e = entries_[std::min(i, entries_.size() - 1)];
    const std::size_t g = i / kWideGroupEntries;
    const std::size_t lane = i % kWideGroupEntries;
    // A group holds the lightnesses of all its lanes, then all their a, then all their b, so that
    // each can be loaded as one vector.
    groups_[g * kLabGroupFloats + lane] = e.l;
    groups_[g * kLabGroupFloats + kWideGroupEntries + lane] = e.a;
    groups_[g * kLabGroupFloats + 2 * kWideGroupEntries + lane] = e.b;
    indices_[i] = static_cast<std::int32_t>(e.index);
    // lightness_ holds each group's least and greatest. As the entries are sorted, the first lane
    // gives the least and the last one written the greatest.
    if (lane == 0) lightness_[2 * g] = e.l;
    lightness_[2 * g + 1] = e.l;
  }
  // Each step's first group whose greatest lightness reaches it: any start gives the same
  // entry, a near one sooner.
  start_.resize(kStartSteps);
  std::size_t g = 0;
  for (int step = 0; step < kStartSteps; ++step) {
    // g only grows, as the steps rise in lightness; steps above the lightest entry stay at the
    // last group. Group numbers are kept in one byte, so they must not pass 255.
    while (g + 1 < count && lightness_[2 * g + 1] < static_cast<float>(step) / kStepsPerLightness) {
      ++g;
    }
    start_[static_cast<std::size_t>(step)] = static_cast<std::uint8_t>(g);
  }
}

std::size_t NearestInLab::operator()(float l, float a, float b) const {
  if (!groups_.empty()) {
    // The clamp keeps the step inside start_ for a lightness below or above the table.
    const float step = std::clamp(l * kStepsPerLightness, 0.0f, kStartSteps - 1.0f);
    return nearestInLabAvx2(groups_.data(), indices_.data(), lightness_.data(),
                            lightness_.size() / 2, start_[static_cast<std::size_t>(step)], l, a, b);
  }
  float least = std::numeric_limits<float>::infinity();
  std::size_t nearest = entries_.size();
  // The distance is at least the squared lightness difference, so an entry whose lightness
  // alone lies farther than the least found is passed, and so are all beyond it; an entry as
  // near takes the place of one of a higher index.
  const auto consider = [&](const Entry& e) {
    const float dl = l - e.l;
    // Strictly greater, so that an entry exactly as far as the least still reaches the comparison
    // of indices below.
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
      std::lower_bound(entries_.begin(), entries_.end(), l,
                       [](const Entry& e, float value) { return e.l < value; }) -
      entries_.begin());
  // Upward first, then downward with the least already found. For a lightness of 50 and entries
  // alike in a and b at 44, 48 and 55, the walk up finds 25, the walk down improves it to 4 at 48
  // and stops at 44, where 36 is more than 4.
  for (std::size_t j = start; j < entries_.size() && consider(entries_[j]); ++j) {
  }
  for (std::size_t j = start; j > 0 && consider(entries_[j - 1]); --j) {
  }
  return nearest;
}

void refineInLab(std::span<const Lab> samples, std::vector<Rgb>& palette, int steps, bool levels,
                 unsigned threads) {
  const std::size_t middle = samples.size() / 2;
  for (int step = 0; step < steps; ++step) {
    const std::size_t count = palette.size();
    std::vector<Lab> labPalette;
    for (const Rgb& colour : palette) labPalette.push_back(labOf(colour));
    const NearestInLab nearestOf(labPalette);
    // The samples in two halves, summed apart and then together: the same sums on one
    // thread or two.
    using Sums = std::vector<std::array<double, 4>>;
    // For each entry the sums of the three Lab values and, last, the number of samples.
    Sums parts[2] = {Sums(count, {0, 0, 0, 0}), Sums(count, {0, 0, 0, 0})};
    inTwoParts(threads, [&](int part) {
      Sums& sums = parts[part];
      const std::size_t first = part == 0 ? 0 : middle;
      const std::size_t last = part == 0 ? middle : samples.size();
      for (std::size_t i = first; i < last; ++i) {
        const Lab& sample = samples[i];
        const std::size_t nearest =
            nearestOf(static_cast<float>(sample[0]), static_cast<float>(sample[1]),
                      static_cast<float>(sample[2]));
        for (std::size_t c = 0; c < 3; ++c) sums[nearest][c] += sample[c];
        sums[nearest][3] += 1;
      }
    });
    bool moved = false;
    for (std::size_t k = 0; k < count; ++k) {
      for (std::size_t c = 0; c < 4; ++c) parts[1][k][c] += parts[0][k][c];
      const double n = parts[1][k][3];
      // An entry that is nearest to no sample keeps its colour; there is no mean to divide out.
      if (n == 0) continue;
      const Rgb mean =
          colourOfLab({parts[1][k][0] / n, parts[1][k][1] / n, parts[1][k][2] / n}, levels);
      // A mean that another entry already holds is not taken, as it would waste an entry on a
      // duplicate. The search sees the entries moved earlier in this step, so two cannot move to
      // the same colour.
      if (mean == palette[k] || std::find(palette.begin(), palette.end(), mean) != palette.end()) {
        continue;
      }
      palette[k] = mean;
      moved = true;
    }
    // With the palette unchanged, the next step would find the same sums and means again.
    if (!moved) break;
  }
}

}  // namespace veldrin::import
