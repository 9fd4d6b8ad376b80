#include "import/blurred_search.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "import/blurred_cost.h"
#include "import/two_parts.h"
#include "mag/copy_positions.h"

namespace veldrin::import {
namespace {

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
      : palette_(palette),
        indices_(indices),
        choices_(choices),
        width_(static_cast<int>(picture.width)),
        height_(static_cast<int>(picture.height)),
        unit_(std::clamp(choices.unitPixels, 1, kMostUnit)),
        cost_(picture, palette, indices, choices.rgbWeight, choices.labWeight, choices.lumaWeight,
              threads),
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

  // Lines [first, last) of a pass over the units, each line's whole units left to right.
  void copyLines(int first, int last) {
    for (int y = first; y < last; ++y) {
      for (int x = 0; x + unit_ <= width_; x += unit_) copyUnit(x, y);
    }
  }

 private:
  void lookAt(int x, int y, NearestColour& nearest) {
    const std::size_t p = cost_.at(x, y);
    if (!choices_.kept.empty() && choices_.kept[p] != 0) return;
    const BlurredCost::Boxes boxes = cost_.boxesOf(x, y);
    const int now = indices_[p];
    const Rgb& colour = palette_[static_cast<std::size_t>(now)];
    // The colour that would leave these boxes' squared error least.
    int wanted[3];
    int apart = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int shift =
          boxes.inner ? rounded(boxes.sum[c], 9) : rounded(boxes.sum[c], boxes.squares);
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
    const double ownLuma = cost_.ownLumaOf(p);
    const double* m = cost_.metricOf(p);
    double bestCost = 0;
    int best = now;
    for (int k = 0; k < found; ++k) {
      const int index = candidates[k];
      const double cost =
          cost_.changeOf(boxes, now, index, ownLuma, m) - copies(index) + copies(now);
      const bool better = cost < bestCost;
      bestCost = better ? cost : bestCost;
      best = better ? index : best;
    }
    if (best != now) cost_.give(x, y, best);
  }

  // The unit starting at (x, y), whole in its line: unless a pixel of it is kept or it
  // already repeats an earlier unit at a copy position, it takes the indices of the one such
  // unit that costs least to repeat, where that costs less than the unit's worth.
  void copyUnit(int x, int y) {
    const std::size_t p = cost_.at(x, y);
    std::uint8_t* const mine = indices_.data() + p;
    if (!choices_.kept.empty()) {
      for (int u = 0; u < unit_; ++u) {
        if (choices_.kept[p + static_cast<std::size_t>(u)] != 0) return;
      }
    }
    // A unit's indices in one number, to compare units at once.
    const auto keyOf = [&](const std::uint8_t* unit) {
      std::uint64_t key = 0;
      for (int u = 0; u < unit_; ++u) key = key << 8 | unit[u];
      return key;
    };
    const std::uint64_t own = keyOf(mine);
    // The copy positions' units, each different one once (kCopyPositions' dx counts the
    // bytes of a unit as two).
    std::array<const std::uint8_t*, kCopyPositions.size()> sources{};
    std::array<std::uint64_t, kCopyPositions.size()> keys{};
    std::size_t count = 0;
    for (std::size_t k = 1; k < kCopyPositions.size(); ++k) {
      const int dx = kCopyPositions[k].dx / 2 * unit_;
      const int dy = kCopyPositions[k].dy;
      if (x + dx < 0 || y + dy < 0) continue;
      const std::uint8_t* there = mine + static_cast<std::ptrdiff_t>(dy) * width_ + dx;
      const std::uint64_t key = keyOf(there);
      if (key == own) return;
      if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count), key) ==
          keys.begin() + static_cast<std::ptrdiff_t>(count)) {
        sources[count] = there;
        keys[count++] = key;
      }
    }
    // A unit's cost is that of giving its pixels their indices one after another, as the
    // boxes of neighbouring pixels overlap. Inside the picture, two pixels of a line k apart
    // lie together in 3 x (3 - k) boxes, so the boxes' sums are followed without changing them.
    const bool inner = x > 0 && y > 0 && x + unit_ < width_ && y + 1 < height_;
    std::array<BlurredCost::Boxes, kMostUnit> boxes{};
    std::array<double, kMostUnit> ownLuma{};
    std::array<const double*, kMostUnit> metric{};
    if (inner) {
      for (int u = 0; u < unit_; ++u) {
        const std::size_t q = p + static_cast<std::size_t>(u);
        boxes[static_cast<std::size_t>(u)] = cost_.boxesOf(x + u, y);
        ownLuma[static_cast<std::size_t>(u)] = cost_.ownLumaOf(q);
        metric[static_cast<std::size_t>(u)] = cost_.metricOf(q);
      }
    }
    std::array<std::uint8_t, kMostUnit> before{};
    std::copy(mine, mine + unit_, before.begin());
    const auto innerCost = [&](const std::uint8_t* source) {
      double cost = 0;
      int change[kMostUnit][3] = {};
      for (int u = 0; u < unit_; ++u) {
        const auto k = static_cast<std::size_t>(u);
        const int index = source[u];
        if (index == mine[u]) continue;
        BlurredCost::Boxes moved = boxes[k];
        for (int v = std::max(u - 2, 0); v < u; ++v) {
          for (std::size_t c = 0; c < 3; ++c) moved.sum[c] += 3 * (3 - (u - v)) * change[v][c];
        }
        cost += cost_.changeOf(moved, mine[u], index, ownLuma[k], metric[k]);
        for (std::size_t c = 0; c < 3; ++c) {
          change[u][c] = palette_[static_cast<std::size_t>(index)][c] - palette_[mine[u]][c];
        }
      }
      return cost;
    };
    // On the picture's edge, where the blur repeats pixels, the indices are given and taken
    // back.
    const auto edgeCost = [&](const std::uint8_t* source) {
      double cost = 0;
      for (int u = 0; u < unit_; ++u) {
        const int index = source[u];
        if (index == mine[u]) continue;
        const std::size_t q = p + static_cast<std::size_t>(u);
        cost += cost_.changeOf(cost_.boxesOf(x + u, y), mine[u], index, cost_.ownLumaOf(q),
                               cost_.metricOf(q));
        cost_.give(x + u, y, index);
      }
      for (int u = unit_ - 1; u >= 0; --u) {
        const std::uint8_t old = before[static_cast<std::size_t>(u)];
        if (mine[u] != old) cost_.give(x + u, y, old);
      }
      return cost;
    };
    double least = 81 * choices_.unitWorth;
    const std::uint8_t* chosen = nullptr;
    for (std::size_t j = 0; j < count; ++j) {
      const double cost = inner ? innerCost(sources[j]) : edgeCost(sources[j]);
      if (cost < least) {
        least = cost;
        chosen = sources[j];
      }
    }
    if (chosen == nullptr) return;
    for (int u = 0; u < unit_; ++u) {
      if (chosen[u] != mine[u]) cost_.give(x + u, y, chosen[u]);
    }
  }

  std::span<const Rgb> palette_;
  std::span<std::uint8_t> indices_;  // changed by cost_.give alone
  const BlurredSearch& choices_;
  int width_;
  int height_;
  int unit_;
  BlurredCost cost_;
  std::vector<int> alone_;  // each entry's squared distance to its nearest other entry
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
  // Lines [0, middle - 1) and [middle + gap, height) at once, then the lines between: the
  // work on a line reads and writes the line before it and after it, and a unit reads the
  // lines a copy reaches above it, so a gap of one line or of that reach keeps the halves
  // apart.
  const int middle = height / 2;
  const auto inHalves = [&](int gap, const auto& lines) {
    if (middle >= 2 && height - middle > gap) {
      inTwoParts(threads, [&](int part) {
        if (part == 0) {
          lines(0, middle - 1);
        } else {
          lines(middle + gap, height);
        }
      });
      lines(middle - 1, middle + gap);
    } else {
      lines(0, height);
    }
  };
  const auto sweep = [&](int number) {
    inHalves(1, [&](int first, int last) { search.sweepLines(first, last, number); });
  };
  const auto copyPass = [&] {
    inHalves(kCopyReachLines, [&](int first, int last) { search.copyLines(first, last); });
  };
  for (int number = 0; number < choices.sweeps; ++number) sweep(number);
  for (int pass = 0; pass < choices.unitPasses; ++pass) {
    if (pass > 0) sweep(choices.sweeps + pass - 1);
    copyPass();
  }
}

}  // namespace veldrin::import
