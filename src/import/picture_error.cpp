#include "import/picture_error.h"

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
  std::vector<int> across(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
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
      const std::int64_t box =
          across[up * width * 3 + k] + across[y * width * 3 + k] + across[down * width * 3 + k];
      sum += static_cast<std::uint64_t>(box * box);
    }
  }
  return sum;
}

}  // namespace veldrin::import
