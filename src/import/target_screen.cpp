/*
 * Works out how many columns and lines a picture takes on a screen whose pixels need not be
 * square. linePixel and screenBox turn the screen's line count into a pixel shape and a bounding
 * box, and shownSize combines the two with the picture's size. Nothing here keeps state.
 */
#include "import/target_screen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "import/palette_picture.h"

namespace veldrin::import {

const Machine* findMachine(std::string_view name) {
  for (const Machine& machine : kMachines) {
    if (machine.name == name) return &machine;
  }
  return nullptr;
}

PixelAspect linePixel(PixelAspect aspect, std::optional<int> screenLines) {
  if (screenLines == kHalfScreenLines) aspect.height *= 2;
  return aspect;
}

std::optional<PixelBox> screenBox(const std::optional<PixelBox>& fit,
                                  std::optional<int> screenLines) {
  if (!screenLines) return fit;
  // With --screen 400 alone, the box is kMaxWidth columns by 400 lines.
  PixelBox box = fit.value_or(PixelBox{kMaxWidth, kMaxHeight});
  box[1] = std::min(box[1], static_cast<std::uint32_t>(*screenLines));
  return box;
}

// Width, height and both sides of the aspect must be at least 1, as they are divisors. For 800x600
// at 5:6 in a 640x400 box, the candidates have 800, 960, 640 and 640 columns; 640 wins, with 400
// lines.
PixelBox shownSize(std::uint64_t width, std::uint64_t height, PixelAspect aspect,
                   const std::optional<PixelBox>& box) {
  // Columns c = w s and lines l = h s W/H for the largest scale s that each bound allows;
  // each candidate is written so that one division comes last, which keeps an exact
  // fraction exact.
  const auto w = static_cast<double>(width);
  const auto h = static_cast<double>(height);
  const auto pixelWidth = static_cast<double>(aspect.width);
  const auto pixelHeight = static_cast<double>(aspect.height);
  struct Candidate {
    double columns;
    double lines;
  };
  std::vector<Candidate> candidates{
      {w, h * pixelWidth / pixelHeight},  // no column enlarged
      {w * pixelHeight / pixelWidth, h},  // no line enlarged
  };
  if (box) {
    const auto columns = static_cast<double>((*box)[0]);
    const auto lines = static_cast<double>((*box)[1]);
    candidates.push_back({columns, h * columns * pixelWidth / (w * pixelHeight)});
    candidates.push_back({w * lines * pixelHeight / (h * pixelWidth), lines});
  }
  // All candidates have the same proportions, so the one with the fewest columns also has the
  // fewest lines and keeps every bound.
  const Candidate chosen = *std::min_element(
      candidates.begin(), candidates.end(),
      [](const Candidate& a, const Candidate& b) { return a.columns < b.columns; });
  const auto side = [](double exact, std::uint64_t most) {
    // The lower limit matters for thin pictures: 0.1 lines would round to 0 and becomes 1.
    const double rounded = std::floor(exact + 0.5);
    return static_cast<std::uint32_t>(std::clamp(rounded, 1.0, static_cast<double>(most)));
  };
  const std::uint64_t mostColumns = box ? std::min<std::uint64_t>(width, (*box)[0]) : width;
  const std::uint64_t mostLines = box ? std::min<std::uint64_t>(height, (*box)[1]) : height;
  return {side(chosen.columns, mostColumns), side(chosen.lines, mostLines)};
}

}  // namespace veldrin::import
