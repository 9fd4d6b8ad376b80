#pragma once
// Refining a palette in CIELAB: k-means steps whose distances and means are taken as the eye
// sees colour, which keep the hues that steps on the squared sRGB distance trade for
// brightness.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/picture_error.h"
#include "import/remapping.h"

namespace veldrin::import {

/// The sRGB colour of a CIELAB colour (D65 white), each channel rounded, and with `levels`
/// taken to its nearest level x 17; a colour outside the sRGB gamut is taken to its edge
/// first, channel by channel.
Rgb colourOfLab(const Lab& colour, bool levels);

/// The entry of a palette of 1 to 256 colours nearest to a colour in CIELAB (the squared
/// distance in single precision, the lowest index on a tie), found one of two ways that give
/// the same entry: the entries sorted by lightness and looked at one by one from the colour's
/// lightness outward, or with AVX2 eight at a time, until the lightness alone lies farther
/// than the nearest found.
class NearestInLab {
 public:
  enum class Way { kOneByOne, kWide };
  NearestInLab(std::span<const Lab> palette, Way way);
  explicit NearestInLab(std::span<const Lab> palette) : NearestInLab(palette, preferredWay()) {}

  std::size_t operator()(float l, float a, float b) const;

  /// The ways this processor can run, the preferred one last.
  static std::vector<Way> availableWays();
  static Way preferredWay() { return availableWays().back(); }

 private:
  struct Entry {
    float l, a, b;
    std::size_t index;
  };
  // Where the wide search of a colour starts, by its lightness in these steps.
  static constexpr int kStartSteps = 256;
  static constexpr float kStepsPerLightness = kStartSteps / 100.0f;

  std::vector<Entry> entries_;  // by lightness, then index
  // The wide search's groups of kLabGroupFloats, each entry's index, each group's least and
  // greatest lightness, and its start; all empty for the search one by one.
  std::vector<float> groups_;
  std::vector<std::int32_t> indices_;
  std::vector<float> lightness_;
  std::vector<std::uint8_t> start_;
};

/// Up to `steps` k-means steps on a palette of 1 to 256 entries: each sample (the picture's
/// colours in CIELAB, labColours) goes to the entry nearest to it in CIELAB (the lowest index
/// on a tie), and each entry moves to colourOfLab of its samples' mean, with `levels` on the
/// levels. An entry no sample is nearest to stays, and so does one that would become the
/// colour of another entry. At most `threads` threads, the same result on any number.
void refineInLab(std::span<const Lab> samples, std::vector<Rgb>& palette, int steps, bool levels,
                 unsigned threads = 2);

}  // namespace veldrin::import
