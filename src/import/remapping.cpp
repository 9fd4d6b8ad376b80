#include "import/remapping.h"

#include <algorithm>
#include <limits>

#include "import/quantizing.h"
#include "import/two_parts.h"
#include "platform/processor.h"

namespace veldrin::import {
namespace {

int squared(int value) { return value * value; }

int distance(const Rgb& colour, int red, int green, int blue) {
  return squared(colour[0] - red) + squared(colour[1] - green) + squared(colour[2] - blue);
}

}  // namespace

std::vector<NearestColour::Way> NearestColour::availableWays() {
  std::vector<Way> ways{Way::kCells};
  if (avx2NearestBuilt() && processorFeatures().avx2) ways.push_back(Way::kWide);
  return ways;
}

NearestColour::NearestColour(std::span<const Rgb> palette, Way way) : palette_(palette) {
  if (way == Way::kWide) {
    // The entries sorted by the sum of their channels, so that a search can leave out the
    // groups whose sums lie too far from the colour's; the last group is filled up with
    // copies of the greatest, which change neither its sums nor any nearest entry.
    std::vector<std::size_t> order(palette.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto sumOf = [&](std::size_t i) { return palette[i][0] + palette[i][1] + palette[i][2]; };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sumOf(a) < sumOf(b); });
    const std::size_t count = (palette.size() + kWideGroupEntries - 1) / kWideGroupEntries;
    groups_.resize(count * kWideGroupInts);
    groupSums_.resize(2 * count);
    for (std::size_t i = 0; i < count * kWideGroupEntries; ++i) {
      const std::size_t entry = order[std::min(i, order.size() - 1)];
      std::int32_t* const group = groups_.data() + i / kWideGroupEntries * kWideGroupInts;
      const std::size_t lane = i % kWideGroupEntries;
      group[lane] = palette[entry][1] << 16 | palette[entry][0];
      group[kWideGroupEntries + lane] = palette[entry][2];
      group[2 * kWideGroupEntries + lane] = static_cast<std::int32_t>(entry);
      if (lane == 0) groupSums_[2 * (i / kWideGroupEntries)] = sumOf(entry);
      groupSums_[2 * (i / kWideGroupEntries) + 1] = sumOf(entry);
    }
    // Each sum's first group whose greatest sum reaches it.
    startGroup_.resize(kSums);
    std::size_t g = 0;
    for (std::size_t sum = 0; sum < kSums; ++sum) {
      while (g + 1 < count && groupSums_[2 * g + 1] < static_cast<std::int32_t>(sum)) ++g;
      startGroup_[sum] = static_cast<std::uint8_t>(g);
    }
    return;
  }
  large_.assign(kLargeCells, kNotLooked);
  std::vector<std::uint8_t> all(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  whole_ = gather(all);
}

NearestColour::Colours NearestColour::gather(std::span<const std::uint8_t> indices) const {
  Colours colours;
  colours.index.assign(indices.begin(), indices.end());
  for (int c = 0; c < 3; ++c) colours.channel[c].resize(indices.size());
  for (std::size_t k = 0; k < indices.size(); ++k) {
    for (int c = 0; c < 3; ++c) colours.channel[c][k] = palette_[indices[k]][c];
  }
  return colours;
}

// Some entry lies within its greatest distance to the cell of every colour in the cell; so
// an entry whose least distance to the cell is more than the smallest of those greatest
// distances is never the nearest, and the others are the candidates. A cell's candidates
// are among those of any larger cell holding it, so a small cell looks only at those.
void NearestColour::choose(const Colours& from, const int low[3], int width,
                           std::vector<std::uint8_t>& chosen) const {
  const std::size_t n = from.index.size();
  std::array<std::int32_t, 256> least;
  std::array<std::int32_t, 256> most;
  for (std::size_t k = 0; k < n; ++k) {
    std::int32_t near = 0;
    std::int32_t far = 0;
    for (int c = 0; c < 3; ++c) {
      const std::int32_t below = low[c] - from.channel[c][k];
      const std::int32_t above = from.channel[c][k] - (low[c] + width - 1);
      const std::int32_t outside = std::max(std::max(below, above), 0);
      near += outside * outside;
      const std::int32_t farthest = std::max(-below, -above);
      far += farthest * farthest;
    }
    least[k] = near;
    most[k] = far;
  }
  std::int32_t bound = std::numeric_limits<std::int32_t>::max();
  for (std::size_t k = 0; k < n; ++k) bound = std::min(bound, most[k]);
  for (std::size_t k = 0; k < n; ++k) {
    if (least[k] <= bound) chosen.push_back(from.index[k]);
  }
}

std::span<const std::uint8_t> NearestColour::candidatesOf(int red, int green, int blue) {
  const std::size_t large =
      (std::size_t(red >> kLargeBits) * kLargePerAxis + (green >> kLargeBits)) * kLargePerAxis +
      (blue >> kLargeBits);
  if (large_[large] == kNotLooked) {
    const int low[3] = {red >> kLargeBits << kLargeBits, green >> kLargeBits << kLargeBits,
                        blue >> kLargeBits << kLargeBits};
    std::vector<std::uint8_t> chosen;
    choose(whole_, low, 1 << kLargeBits, chosen);
    large_[large] = static_cast<std::uint32_t>(cells_.size());
    cells_.push_back(LargeCell{gather(chosen), {}});
    cells_.back().small.fill(Slot{kNotLooked, 0});
  }
  constexpr int kMask = (1 << kLargeBits) - 1;
  LargeCell& cell = cells_[large_[large]];
  const std::size_t small =
      (std::size_t((red & kMask) >> kSmallBits) * kSmallPerAxis + ((green & kMask) >> kSmallBits)) *
          kSmallPerAxis +
      ((blue & kMask) >> kSmallBits);
  Slot& slot = cell.small[small];
  if (slot.start == kNotLooked) {
    const int low[3] = {red >> kSmallBits << kSmallBits, green >> kSmallBits << kSmallBits,
                        blue >> kSmallBits << kSmallBits};
    slot.start = static_cast<std::uint32_t>(candidates_.size());
    choose(cell.candidates, low, 1 << kSmallBits, candidates_);
    slot.count = static_cast<std::uint32_t>(candidates_.size() - slot.start);
  }
  return {candidates_.data() + slot.start, slot.count};
}

std::uint8_t NearestColour::operator()(int red, int green, int blue) {
  if (!groups_.empty()) {
    const std::size_t count = groups_.size() / kWideGroupInts;
    // A few groups are quicker searched whole than pruned.
    if (count <= kWholeGroups) return nearestOfGroupsAvx2(groups_.data(), count, red, green, blue);
    return nearestOfSortedGroupsAvx2(groups_.data(), groupSums_.data(), count,
                                     startGroup_[static_cast<std::size_t>(red + green + blue)], red,
                                     green, blue);
  }
  const std::span<const std::uint8_t> candidate = candidatesOf(red, green, blue);
  int best = candidate[0];
  int bestDistance = distance(palette_[candidate[0]], red, green, blue);
  for (std::size_t i = 1; i < candidate.size(); ++i) {
    const int d = distance(palette_[candidate[i]], red, green, blue);
    best = d < bestDistance ? candidate[i] : best;
    bestDistance = std::min(d, bestDistance);
  }
  return static_cast<std::uint8_t>(best);
}

namespace {

// Sums of red, green, blue and a count, one for each palette entry.
using Sums = std::vector<std::array<std::uint64_t, 4>>;

// A pixel takes error x share / 4096 of the sixteenths waiting for it: the dithering
// level in 256ths, of which 14/16 at most, as passing the whole error lets it pile up where
// the palette holds no colour near enough and stream on over what follows.
int shareOf(float dither) {
  return static_cast<int>(std::clamp(dither, 0.0f, 1.0f) * 224.0f + 0.5f);
}

// Where the pixels of a unit chosen so far already repeat the same place the slack is this
// many times RemapChoices::nearTie, as the whole unit must repeat for the MAG file to copy it.
constexpr int kUnitTieTimes = 4;

// Remaps the lines [first, last) of the picture into `indices`, the error starting from
// nothing at the first; with `sums`, adds each pixel's sought colour to its entry's sums.
void remapLines(const RgbaPicture& picture, std::span<const Rgb> palette, int share,
                const RemapChoices& choices, std::size_t first, std::size_t last,
                std::uint8_t* indices, Sums* sums) {
  const std::size_t width = picture.width;
  NearestColour nearest(palette);
  const int unit = share > 0 ? choices.unitPixels : 0;
  const bool keepFlat = !choices.undithered.empty();
  // The error waiting for each pixel of this line and the next, in sixteenths, with a
  // column of margin on each side.
  std::vector<int> here((width + 2) * 3, 0);
  std::vector<int> below((width + 2) * 3, 0);
  for (std::size_t y = first; y < last; ++y) {
    const bool rightward = y % 2 == 0;
    const std::ptrdiff_t ahead = rightward ? 3 : -3;
    const std::uint8_t* line = picture.rgba.data() + y * width * 4;
    std::uint8_t* out = indices + y * width;
    for (std::size_t step = 0; step < width; ++step) {
      const std::size_t x = rightward ? step : width - 1 - step;
      const std::size_t at = (x + 1) * 3;
      if (keepFlat && choices.undithered[y * width + x] != 0) {
        const std::uint8_t* p = line + x * 4;
        out[x] = nearest(p[0], p[1], p[2]);
        if (sums != nullptr) {
          auto& sum = (*sums)[out[x]];
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          sum[3] += 1;
        }
        continue;
      }
      int wanted[3];
      for (int c = 0; c < 3; ++c) {
        wanted[c] = std::clamp(line[x * 4 + c] + ((here[at + c] * share + 2048) >> 12), 0, 255);
      }
      std::uint8_t index = nearest(wanted[0], wanted[1], wanted[2]);
      if (unit > 0) {
        const int nearestDistance = distance(palette[index], wanted[0], wanted[1], wanted[2]);
        const std::size_t unitStart =
            x / static_cast<std::size_t>(unit) * static_cast<std::size_t>(unit);
        const std::size_t unitEnd = std::min(width, unitStart + static_cast<std::size_t>(unit));
        // The pixels of this unit already chosen: before x on a rightward line, after it on a
        // leftward one, where the unit to the right is the one already chosen.
        const std::size_t doneFirst = rightward ? unitStart : x + 1;
        const std::size_t doneLast = rightward ? x : unitEnd;
        const auto consider = [&](const std::uint8_t* source, std::ptrdiff_t offset) {
          bool matched = true;
          for (std::size_t k = doneFirst; k < doneLast; ++k) {
            matched = matched && out[k] == source[static_cast<std::ptrdiff_t>(k) + offset];
          }
          if (!matched) return false;
          const std::uint8_t other = source[static_cast<std::ptrdiff_t>(x) + offset];
          if (other == index) return true;
          const int slack =
              doneFirst < doneLast ? kUnitTieTimes * choices.nearTie : choices.nearTie;
          if (distance(palette[other], wanted[0], wanted[1], wanted[2]) <=
              nearestDistance + slack) {
            index = other;
            return true;
          }
          return false;
        };
        const std::ptrdiff_t side = rightward ? -unit : unit;
        // The unit aside must lie whole in the line.
        const bool sideKnown = rightward ? unitStart >= static_cast<std::size_t>(unit)
                                         : unitEnd + static_cast<std::size_t>(unit) <= width;
        if (!(sideKnown && consider(out, side)) && y > first) consider(out - width, 0);
      }
      out[x] = index;
      if (sums != nullptr) {
        auto& sum = (*sums)[index];
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<std::uint64_t>(wanted[c]);
        sum[3] += 1;
      }
      for (int c = 0; c < 3; ++c) {
        const int error = wanted[c] - palette[index][c];
        here[at + ahead + c] += 7 * error;
        below[at - ahead + c] += 3 * error;
        below[at + c] += 5 * error;
        below[at + ahead + c] += error;
      }
    }
    std::swap(here, below);
    std::fill(below.begin(), below.end(), 0);
  }
}

// Moves each entry by `part` of the way to the mean of its sums, unless that leaves it where
// it is or makes it another entry's colour; whether any moved.
bool moveToMeans(const Sums& sums, std::vector<Rgb>& palette, bool levels, std::uint64_t part,
                 std::uint64_t whole) {
  bool moved = false;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint64_t count = sums[i][3];
    if (count == 0) continue;
    Rgb mean;
    for (int c = 0; c < 3; ++c) {
      // (old x (whole - part) + mean x part) / whole, rounded, in whole numbers.
      const std::uint64_t scaled = palette[i][c] * (whole - part) * count + sums[i][c] * part;
      const auto m = static_cast<std::uint8_t>((scaled + whole * count / 2) / (whole * count));
      mean[c] = levels ? nearestLevel(m) : m;
    }
    if (mean == palette[i] || std::find(palette.begin(), palette.end(), mean) != palette.end()) {
      continue;
    }
    palette[i] = mean;
    moved = true;
  }
  return moved;
}

}  // namespace

std::vector<std::uint8_t> remapPicture(const RgbaPicture& picture, std::span<const Rgb> palette,
                                       float dither, const RemapChoices& choices) {
  std::vector<std::uint8_t> indices(std::size_t{picture.width} * picture.height);
  remapLines(picture, palette, shareOf(dither), choices, 0, picture.height, indices.data(),
             nullptr);
  return indices;
}

void refineDithered(const RgbaPicture& picture, std::vector<Rgb>& palette, float dither,
                    bool levels, unsigned threads) {
  std::vector<std::uint8_t> indices(std::size_t{picture.width} * picture.height);
  // The two halves of the lines are dithered apart, each from no error: the sums differ from
  // one pass over the whole by a line's worth of error, and the halves take half the time.
  const std::size_t middle = picture.height / 2;
  Sums parts[2] = {Sums(palette.size(), {0, 0, 0, 0}), Sums(palette.size(), {0, 0, 0, 0})};
  inTwoParts(threads, [&](int part) {
    remapLines(picture, palette, shareOf(dither), {}, part == 0 ? 0 : middle,
               part == 0 ? middle : picture.height, indices.data(), &parts[part]);
  });
  for (std::size_t i = 0; i < palette.size(); ++i) {
    for (int c = 0; c < 4; ++c) parts[1][i][c] += parts[0][i][c];
  }
  moveToMeans(parts[1], palette, levels, 1, 2);
}

void refinePalette(const RgbaPicture& picture, std::vector<Rgb>& palette, int steps, bool levels,
                   unsigned threads) {
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  // Every fourth pixel of a large picture stands for the others: as good a palette on the
  // photographs, in a quarter of the time.
  const std::size_t stride = pixels >= 65536 ? 4 : 1;
  // The pixels in two halves, summed apart and then together: the same sums, so the same
  // palette, on one thread or two.
  const std::size_t taken = (pixels + stride - 1) / stride;
  const std::size_t middle = pixels >= kPixelsInTwoParts ? taken / 2 * stride : 0;
  for (int s = 0; s < steps; ++s) {
    Sums parts[2] = {Sums(palette.size(), {0, 0, 0, 0}), Sums(palette.size(), {0, 0, 0, 0})};
    inTwoParts(threads, [&](int part) {
      NearestColour nearest(palette);
      Sums& sums = parts[part];
      for (std::size_t i = part == 0 ? 0 : middle; i < (part == 0 ? middle : pixels); i += stride) {
        const std::uint8_t* p = picture.rgba.data() + 4 * i;
        auto& sum = sums[nearest(p[0], p[1], p[2])];
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
        sum[3] += 1;
      }
    });
    for (std::size_t i = 0; i < palette.size(); ++i) {
      for (int c = 0; c < 4; ++c) parts[1][i][c] += parts[0][i][c];
    }
    if (!moveToMeans(parts[1], palette, levels, 1, 1)) break;
  }
}

}  // namespace veldrin::import
