#include "import/median_cut.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace veldrin::import {
namespace {

constexpr int kCellBits = 5;
constexpr int kCellsPerChannel = 1 << kCellBits;

// A cell of the colour cube that some pixels fall in.
struct Cell {
  std::array<std::uint8_t, 3> at;  // 0 to 31 a channel
  std::uint64_t pixels;
};

// Some of the cells, [first, last) in the list, and their range in each channel.
struct Box {
  std::size_t first;
  std::size_t last;
  std::array<int, 3> low;
  std::array<int, 3> high;
};

Box boxOf(const std::vector<Cell>& cells, std::size_t first, std::size_t last) {
  Box box{first, last, {kCellsPerChannel, kCellsPerChannel, kCellsPerChannel}, {-1, -1, -1}};
  for (std::size_t i = first; i < last; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      box.low[c] = std::min(box.low[c], int{cells[i].at[c]});
      box.high[c] = std::max(box.high[c], int{cells[i].at[c]});
    }
  }
  return box;
}

// The box's widest channel and its range in it.
std::pair<std::size_t, int> widest(const Box& box) {
  std::size_t channel = 0;
  for (std::size_t c = 1; c < 3; ++c) {
    if (box.high[c] - box.low[c] > box.high[channel] - box.low[channel]) channel = c;
  }
  return {channel, box.high[channel] - box.low[channel]};
}

}  // namespace

std::vector<Rgb> medianCutPalette(const RgbaPicture& picture, int colours) {
  std::vector<std::uint64_t> counts(std::size_t{1} << (3 * kCellBits), 0);
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  const auto cellOf = [](const std::uint8_t* p) {
    constexpr int shift = 8 - kCellBits;
    return std::size_t{p[0]} >> shift << (2 * kCellBits) | std::size_t{p[1]} >> shift << kCellBits |
           std::size_t{p[2]} >> shift;
  };
  for (std::size_t i = 0; i < pixels; ++i) ++counts[cellOf(picture.rgba.data() + 4 * i)];
  std::vector<Cell> cells;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] == 0) continue;
    constexpr std::size_t mask = kCellsPerChannel - 1;
    cells.push_back(
        {{static_cast<std::uint8_t>(k >> (2 * kCellBits)),
          static_cast<std::uint8_t>(k >> kCellBits & mask), static_cast<std::uint8_t>(k & mask)},
         counts[k]});
  }
  if (cells.empty()) return {};

  std::vector<Box> boxes{boxOf(cells, 0, cells.size())};
  while (boxes.size() < static_cast<std::size_t>(colours)) {
    std::size_t pick = boxes.size();
    int range = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      const int r = widest(boxes[b]).second;
      if (r > range) {
        range = r;
        pick = b;
      }
    }
    if (pick == boxes.size()) break;  // every box is one cell
    const Box box = boxes[pick];
    const std::size_t channel = widest(box).first;
    const auto first = cells.begin() + static_cast<std::ptrdiff_t>(box.first);
    const auto last = cells.begin() + static_cast<std::ptrdiff_t>(box.last);
    // In that channel, then by the whole cell, so that the order is always the same.
    std::sort(first, last, [channel](const Cell& a, const Cell& b) {
      return a.at[channel] != b.at[channel] ? a.at[channel] < b.at[channel] : a.at < b.at;
    });
    std::uint64_t total = 0;
    for (auto it = first; it != last; ++it) total += it->pixels;
    // Split after the cells that hold half the pixels, leaving a cell to each side.
    std::size_t middle = box.first;
    std::uint64_t below = 0;
    while (middle + 1 < box.last && below + cells[middle].pixels <= total / 2) {
      below += cells[middle].pixels;
      ++middle;
    }
    middle = std::max(middle, box.first + 1);
    boxes[pick] = boxOf(cells, box.first, middle);
    boxes.push_back(boxOf(cells, middle, box.last));
  }

  std::vector<Rgb> palette;
  for (const Box& box : boxes) {
    Rgb middle;
    // The middle of the box's range, in levels: cells are 8 levels wide.
    for (std::size_t c = 0; c < 3; ++c) {
      middle[c] = static_cast<std::uint8_t>((box.low[c] + box.high[c]) * 4 + 4);
    }
    palette.push_back(middle);
  }
  return palette;
}

}  // namespace veldrin::import
