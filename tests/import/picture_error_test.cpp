// The measures by which veldrin-import chooses among palettes: the difference seen through a
// 3 x 3 box blur, the edges repeated, as squared error and as CIEDE2000.

#include "import/picture_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace veldrin::import {
namespace {

TEST(BlurredError, SumsTheBlurredDifference) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    std::size_t odd;     // the pixel that takes entry 1, or none
    std::uint64_t want;  // in 1/81 of a level squared
  };
  // Every pixel grey 10; entry 0 is grey 10 and entry 1 is 9 levels of red above it.
  const std::size_t none = 1000;
  const std::vector<Case> cases = {
      {"the same picture", 4, 3, none, 0},
      // Nine boxes hold the odd pixel once, each a box sum of 9.
      {"one pixel inside", 5, 5, 12, 9 * 81},
      // At a corner the repeated edges count it 4, 2, 2 and 1 times in the four boxes
      // that reach it.
      {"one pixel in a corner", 5, 5, 0, (16 + 4 + 4 + 1) * 81},
  };
  const std::vector<Rgb> palette = {{10, 10, 10}, {19, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RgbaPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.rgba.assign(std::size_t{c.width} * c.height * 4, 10);
    std::vector<std::uint8_t> indices(std::size_t{c.width} * c.height, 0);
    if (c.odd != none) indices[c.odd] = 1;
    EXPECT_EQ(blurredError(picture, palette, indices), c.want);
  }
}

TEST(ColourDifference, GivesCiede2000) {
  struct Case {
    Lab first, second;
    double want;  // to four places
  };
  // Pairs with their published CIEDE2000 differences: blues near the hue turn, greys whose a
  // is stretched, hues across the 0 / 360 degree line, large and small steps.
  const std::vector<Case> cases = {
      {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
      {{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
      {{50, 0, 0}, {50, -1, 2}, 2.3669},
      {{50, -1, 2}, {50, 0, 0}, 2.3669},
      {{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
      {{50, 2.5, 0}, {73, 25, -18}, 27.1492},
      {{50, 2.5, 0}, {61, -5, 29}, 22.8977},
      {{50, 2.5, 0}, {56, -27, -3}, 31.9030},
      {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
      {{40, 10, 10}, {40, 10, 10}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_NEAR(colourDifference(c.first, c.second), c.want, 5e-5);
  }
}

TEST(ColourDifference, TakesNinthsOfLevelsToCielab) {
  struct Case {
    int red, green, blue;  // in ninths of a level
    Lab want;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, {0, 0, 0}},
      {9 * 255, 9 * 255, 9 * 255, {100, 0, 0}},
      {9 * 128, 9 * 128, 9 * 128, {53.585, 0, 0}},
      {9 * 255, 0, 0, {53.2406, 80.0923, 67.2028}},
      {0, 0, 9 * 255, {32.2957, 79.1856, -107.8573}},
      {9 * 10, 9 * 200, 9 * 30, {70.5001, -70.5138, 64.9408}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.red << " " << c.green << " " << c.blue);
    const Lab got = labOfNinths(c.red, c.green, c.blue);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 0.01);
  }
}

TEST(ColourDifference, TakesEveryStridethPixelToCielab) {
  RgbaPicture picture;
  picture.width = 5;
  picture.height = 1;
  picture.rgba = {0, 0, 0, 255, 255, 0, 0, 255, 10, 200, 30, 255, 255, 255, 255, 255, 1, 2, 3, 255};
  struct Case {
    std::size_t stride;
    std::vector<std::size_t> pixels;
  };
  for (const Case& c : std::vector<Case>{{1, {0, 1, 2, 3, 4}}, {2, {0, 2, 4}}, {4, {0, 4}}}) {
    SCOPED_TRACE(c.stride);
    const std::vector<Lab> got = labColours(picture, c.stride);
    ASSERT_EQ(got.size(), c.pixels.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      const std::uint8_t* p = picture.rgba.data() + 4 * c.pixels[k];
      const Lab want = labOfNinths(9 * p[0], 9 * p[1], 9 * p[2]);
      for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[k][i], want[i], 1e-9);
    }
  }
}

TEST(BlurredColourDifference, AveragesOverEverySecondPixelOfTheBlurredPictures) {
  // A 5 x 4 picture of scattered colours and a remapping to four entries; the mean CIEDE2000
  // of the two pictures blurred (edges repeated), over pixels 0, 2 and 4 of line 0 and 1 and 3
  // of line 2.
  const std::vector<std::uint8_t> colours = {
      241, 160, 175, 229, 148, 198, 213, 57,  14,  76,  72,  223, 233, 1,   127,
      210, 33,  204, 30,  119, 209, 77,  87,  71,  184, 65,  253, 113, 122, 129,
      149, 141, 130, 254, 206, 202, 179, 159, 87,  253, 119, 55,  216, 41,  219,
      156, 29,  11,  113, 9,   36,  131, 248, 119, 206, 234, 210, 161, 112, 131};
  const std::vector<std::uint8_t> indices = {1, 1, 1, 0, 3, 0, 0, 0, 3, 2,
                                             3, 0, 2, 1, 1, 0, 2, 3, 2, 0};
  const std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}, {200, 40, 40}, {30, 90, 200}};
  RgbaPicture picture;
  picture.width = 5;
  picture.height = 4;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    picture.rgba.insert(picture.rgba.end(), colours.begin() + static_cast<std::ptrdiff_t>(3 * i),
                        colours.begin() + static_cast<std::ptrdiff_t>(3 * i + 3));
    picture.rgba.push_back(255);
  }
  EXPECT_NEAR(blurredColourDifference(picture, palette, indices), 22.7169, 1e-3);

  // A remapping that matches the picture differs by nothing.
  std::vector<Rgb> own;
  std::vector<std::uint8_t> same;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    own.push_back({colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]});
    same.push_back(static_cast<std::uint8_t>(i));
  }
  EXPECT_EQ(blurredColourDifference(picture, own, same), 0.0);
}

}  // namespace
}  // namespace veldrin::import
