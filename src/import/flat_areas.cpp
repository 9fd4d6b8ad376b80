#include "import/flat_areas.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace veldrin::import {
namespace {

// Union-find over the pixels, each area's root its first pixel in reading order.
std::uint32_t rootOf(std::vector<std::uint32_t>& parent, std::uint32_t pixel) {
  while (parent[pixel] != pixel) {
    parent[pixel] = parent[parent[pixel]];
    pixel = parent[pixel];
  }
  return pixel;
}

void join(std::vector<std::uint32_t>& parent, std::uint32_t a, std::uint32_t b) {
  a = rootOf(parent, a);
  b = rootOf(parent, b);
  if (a < b) {
    parent[b] = a;
  } else if (b < a) {
    parent[a] = b;
  }
}

// The red, green and blue bytes of a pixel in one word, its alpha left out.
constexpr std::uint32_t kColourBytes =
    std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

bool sameColour(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint32_t first;
  std::uint32_t second;
  std::memcpy(&first, a, 4);
  std::memcpy(&second, b, 4);
  return ((first ^ second) & kColourBytes) == 0;
}

// Clears the size counted at the root of each area of `most` pixels or more that is a step
// of a gradient (see GradientSteps), by the pairs of pixels of two colours that meet.
void leaveOutSteps(const RgbaPicture& picture, const std::vector<std::uint32_t>& root,
                   std::uint8_t most, std::vector<std::uint8_t>& size) {
  const std::size_t width = picture.width;
  const std::size_t pixels = root.size();
  const std::uint8_t* rgba = picture.rgba.data();
  // For each root, the pixels its area meets and how many of them lie near its colour.
  std::vector<std::array<std::uint32_t, 2>> met(pixels, {0, 0});
  const auto meet = [&](std::size_t a, std::size_t b) {
    if (sameColour(rgba + 4 * a, rgba + 4 * b)) return;
    int apart = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      apart = std::max(apart, std::abs(rgba[4 * a + c] - rgba[4 * b + c]));
    }
    const std::uint32_t isNear = apart <= kStepLevels ? 1 : 0;
    for (std::array<std::uint32_t, 2>* counts : {&met[root[a]], &met[root[b]]}) {
      ++(*counts)[0];
      (*counts)[1] += isNear;
    }
  };
  for (std::size_t i = 0; i < pixels; ++i) {
    if (i % width != 0) meet(i, i - 1);
    if (i >= width) meet(i, i - width);
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    if (root[i] == i && size[i] >= most && 2 * std::uint64_t{met[i][1]} > met[i][0]) size[i] = 0;
  }
}

}  // namespace

std::vector<std::uint8_t> oneColourAreas(const RgbaPicture& picture, std::size_t least,
                                         GradientSteps steps) {
  const std::size_t width = picture.width;
  const std::size_t pixels = width * picture.height;
  std::vector<std::uint32_t> parent(pixels);
  std::iota(parent.begin(), parent.end(), std::uint32_t{0});
  const std::uint8_t* rgba = picture.rgba.data();
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto at = static_cast<std::uint32_t>(i);
    if (i % width != 0 && sameColour(rgba + 4 * i, rgba + 4 * (i - 1))) join(parent, at, at - 1);
    if (i >= width && sameColour(rgba + 4 * i, rgba + 4 * (i - width))) {
      join(parent, at, static_cast<std::uint32_t>(i - width));
    }
  }
  // Each area's size, saturated at `least`, counted at its root in the bytes that then take
  // the marks: backward, a root is marked after every other pixel of its area.
  const auto most = static_cast<std::uint8_t>(least);
  std::vector<std::uint8_t> flat(pixels, 0);
  for (std::size_t i = 0; i < pixels; ++i) {
    parent[i] = rootOf(parent, static_cast<std::uint32_t>(i));
    if (flat[parent[i]] < most) ++flat[parent[i]];
  }
  if (steps == GradientSteps::kLeftOut) leaveOutSteps(picture, parent, most, flat);
  for (std::size_t i = pixels; i-- > 0;) flat[i] = flat[parent[i]] >= most ? 1 : 0;
  return flat;
}

}  // namespace veldrin::import
