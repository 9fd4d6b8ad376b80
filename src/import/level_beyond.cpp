/*
 * Finds a level that dithering lacks and puts it in place of the least used entry. One pass over
 * the pixels sums those nearest to each entry, and a second over the entries compares means with
 * entries to pick one new level. The change is made in a copy, so the caller's palette stays as it
 * was.
 */
#include "import/level_beyond.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace veldrin::import {
namespace {

// From one 4-bit level (x 17) to the next.
constexpr int kLevelStep = 17;

}  // namespace

std::optional<std::vector<Rgb>> withLevelBeyond(const RgbaPicture& picture,
                                                std::span<const Rgb> palette) {
  if (palette.size() < 2) return std::nullopt;
  NearestColour nearest(palette);
  std::vector<std::array<std::uint64_t, 4>> sums(palette.size(), {0, 0, 0, 0});
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  for (std::size_t i = 0; i < pixels; i += 4) {
    const std::uint8_t* p = picture.rgba.data() + 4 * i;
    auto& sum = sums[nearest(p[0], p[1], p[2])];
    for (std::size_t c = 0; c < 3; ++c) sum[c] += p[c];
    sum[3] += 1;
  }
  double farthest = 0;
  std::size_t from = palette.size();
  Rgb beyond{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint64_t count = sums[i][3];
    // Avoids a division by zero; such an entry can still be the one replaced below.
    if (count == 0) continue;
    Rgb level = palette[i];
    double squared = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double off =
          static_cast<double>(sums[i][c]) / static_cast<double>(count) - palette[i][c];
      squared += off * off;
      // With entry 17,17,0 and mean 10,8,3 the offsets are -7, -9 and 3: red and green drop to 0,
      // blue stays, as 3 is not above kBeyondFrom.
      if (off < -kBeyondFrom && palette[i][c] >= kLevelStep) {
        level[c] = static_cast<std::uint8_t>(palette[i][c] - kLevelStep);
      }
      if (off > kBeyondFrom && palette[i][c] <= 255 - kLevelStep) {
        level[c] = static_cast<std::uint8_t>(palette[i][c] + kLevelStep);
      }
    }
    if (level == palette[i] || std::find(palette.begin(), palette.end(), level) != palette.end()) {
      continue;
    }
    const double weight = static_cast<double>(count) * squared;
    if (weight > farthest) {
      farthest = weight;
      from = i;
      beyond = level;
    }
  }
  if (from == palette.size()) return std::nullopt;
  // Starts on an index other than `from`, so the entry whose pixels need the new level is never
  // the one given up.
  std::size_t fewest = from == 0 ? 1 : 0;
  for (std::size_t j = 0; j < palette.size(); ++j) {
    if (j != from && sums[j][3] < sums[fewest][3]) fewest = j;
  }
  std::vector<Rgb> moved(palette.begin(), palette.end());
  moved[fewest] = beyond;
  return moved;
}

}  // namespace veldrin::import
