// The level beyond the mean an entry leaves unreached: which entry gives it, which entry
// takes it, and when there is none.

#include "import/level_beyond.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace veldrin::import {
namespace {

// Runs of four pixels of each colour, as many as asked: every fourth pixel is counted.
RgbaPicture runsOf(const std::vector<std::pair<Rgb, int>>& colours) {
  RgbaPicture picture;
  for (const auto& [colour, runs] : colours) {
    for (int k = 0; k < 4 * runs; ++k) {
      picture.rgba.insert(picture.rgba.end(), {colour[0], colour[1], colour[2], 255});
    }
  }
  picture.width = static_cast<std::uint32_t>(picture.rgba.size() / 4);
  picture.height = 1;
  return picture;
}

TEST(WithLevelBeyond, GivesTheFewestPixelsEntryTheLevelPastTheFarthestMean) {
  const std::vector<Rgb> warm = {{17, 17, 0}, {102, 68, 0}, {221, 170, 0}, {255, 238, 34}};
  struct Case {
    const char* what;
    std::vector<Rgb> palette;
    std::vector<std::pair<Rgb, int>> pixels;
    std::optional<std::vector<Rgb>> want;
  };
  const std::vector<Case> cases = {
      {"a dark background under its entry, blue 3 levels off",
       warm,
       {{{10, 8, 3}, 100}, {{102, 68, 0}, 10}, {{221, 170, 0}, 50}, {{255, 238, 34}, 30}},
       std::vector<Rgb>{{17, 17, 0}, {0, 0, 0}, {221, 170, 0}, {255, 238, 34}}},
      {"blue 4 levels off",
       warm,
       {{{10, 8, 4}, 100}, {{102, 68, 0}, 10}, {{221, 170, 0}, 50}, {{255, 238, 34}, 30}},
       std::vector<Rgb>{{17, 17, 0}, {0, 0, 17}, {221, 170, 0}, {255, 238, 34}}},
      {"a white sun over its entry",
       {{238, 238, 238}, {102, 68, 0}, {221, 170, 0}, {0, 0, 0}},
       {{{250, 251, 249}, 60}, {{102, 68, 0}, 40}, {{221, 170, 0}, 50}, {{0, 0, 0}, 5}},
       std::vector<Rgb>{{238, 238, 238}, {102, 68, 0}, {221, 170, 0}, {255, 255, 255}}},
      {"every mean within 3 levels",
       warm,
       {{{14, 19, 3}, 100}, {{100, 70, 0}, 10}, {{221, 170, 0}, 50}, {{255, 238, 34}, 30}},
       std::nullopt},
      {"the level beyond already an entry",
       {{17, 17, 0}, {0, 0, 0}, {221, 170, 0}, {255, 238, 34}},
       {{{10, 8, 3}, 100}, {{0, 0, 0}, 10}, {{221, 170, 0}, 50}, {{255, 238, 34}, 30}},
       std::nullopt},
      // Many pixels a little off outweigh few farther off; of two entries of the fewest
      // pixels the first takes the level.
      {"the farthest by its pixels' count times their squared distance",
       warm,
       {{{12, 17, 0}, 100}, {{102, 68, 0}, 10}, {{221, 178, 0}, 10}, {{255, 238, 34}, 40}},
       std::vector<Rgb>{{17, 17, 0}, {0, 17, 0}, {221, 170, 0}, {255, 238, 34}}},
      {"an entry of no pixels takes it",
       warm,
       {{{10, 8, 3}, 100}, {{102, 68, 0}, 10}, {{255, 238, 34}, 30}},
       std::vector<Rgb>{{17, 17, 0}, {102, 68, 0}, {0, 0, 0}, {255, 238, 34}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(withLevelBeyond(runsOf(c.pixels), c.palette), c.want);
  }
}

}  // namespace
}  // namespace veldrin::import
