// veldrin-import's reduction as a whole: the same picture on any number of threads and
// libimagequant on one, areas of one colour kept one colour, and the palette held to the
// 4-bit levels at 16 colours.

#include "import/quantizing.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <thread>

namespace veldrin::import {
namespace {

// Smooth gradients under a little noise, as a photograph has: more colours than any palette
// holds, and (at this size) enough pixels for the refinement to run in two halves.
RgbaPicture photoLike(std::uint32_t width, std::uint32_t height) {
  std::mt19937 random(11);
  RgbaPicture picture;
  picture.width = width;
  picture.height = height;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto noisy = [&](std::uint32_t value) {
        return static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, value + static_cast<std::uint32_t>(random() % 9)));
      };
      picture.rgba.insert(picture.rgba.end(), {noisy(x * 240 / width), noisy(y * 240 / height),
                                               noisy((x + y) * 120 / (width + height)), 255});
    }
  }
  return picture;
}

TEST(Quantize, GivesTheSamePictureOnOneThreadAsOnTwo) {
  startQuantizing();
  const RgbaPicture picture = photoLike(320, 240);
  for (const int colours : {256, 16}) {
    SCOPED_TRACE(colours);
    const PalettePicture one = quantize(picture, QuantizeRequest{colours, 1.0f, 1});
    const PalettePicture two = quantize(picture, QuantizeRequest{colours, 1.0f, 2});
    EXPECT_EQ(one.indices, two.indices);
    for (std::size_t i = 0; i < one.palette.size(); ++i) {
      EXPECT_EQ(one.palette[i].red, two.palette[i].red);
      EXPECT_EQ(one.palette[i].green, two.palette[i].green);
      EXPECT_EQ(one.palette[i].blue, two.palette[i].blue);
    }
  }
}

// A screenshot's panels beside a photograph: each panel comes out one index, although the
// palette holds none of their colours exactly at 16 and dithering would mix two.
TEST(Quantize, KeepsEveryAreaOfOneColourOneColour) {
  startQuantizing();
  RgbaPicture picture = photoLike(200, 120);
  struct Panel {
    std::uint32_t left, top, right, bottom;
    std::uint8_t red, green, blue;
  };
  const Panel panels[] = {{0, 0, 60, 40, 192, 192, 192},
                          {60, 0, 100, 30, 212, 208, 200},
                          {120, 80, 200, 120, 0, 128, 128},
                          {10, 100, 14, 104, 255, 255, 225}};
  for (const Panel& p : panels) {
    for (std::uint32_t y = p.top; y < p.bottom; ++y) {
      for (std::uint32_t x = p.left; x < p.right; ++x) {
        std::uint8_t* at = &picture.rgba[(y * picture.width + x) * 4];
        at[0] = p.red;
        at[1] = p.green;
        at[2] = p.blue;
      }
    }
  }
  for (const int colours : {256, 16}) {
    SCOPED_TRACE(colours);
    const PalettePicture out = quantize(picture, QuantizeRequest{colours, 1.0f});
    for (const Panel& p : panels) {
      SCOPED_TRACE(p.left);
      std::set<int> indices;
      for (std::uint32_t y = p.top; y < p.bottom; ++y) {
        for (std::uint32_t x = p.left; x < p.right; ++x) {
          indices.insert(out.indices[y * picture.width + x]);
        }
      }
      EXPECT_EQ(indices.size(), 1u);
    }
  }
}

// A grey ramp of steps four pixels wide, a level apart, as a foggy photograph has: at 16
// colours each step is dithered to about its own brightness, not kept one colour at the
// nearest level (up to 8 levels away, a band at every level), nor dithered less for each
// pixel's own brightness, which on grey entries only brings the bands back.
TEST(Quantize, DithersTheStepsOfAGradientAtSixteenColours) {
  startQuantizing();
  constexpr std::uint32_t kWidth = 128;
  constexpr std::uint32_t kHeight = 32;
  RgbaPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const auto grey = static_cast<std::uint8_t>(64 + x / 4);
      picture.rgba.insert(picture.rgba.end(), {grey, grey, grey, 255});
    }
  }
  const PalettePicture out = quantize(picture, QuantizeRequest{16, 1.0f});
  double missed = 0;
  for (std::uint32_t step = 0; step < kWidth / 4; ++step) {
    double sum = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = step * 4; x < step * 4 + 4; ++x) {
        sum += out.palette[out.indices[y * kWidth + x]].red;
      }
    }
    missed += std::abs(sum / (4 * kHeight) - (64 + step));
  }
  EXPECT_LT(missed / (kWidth / 4), 0.8);
}

// A batch runs pictures on threads of its own, where OpenMP would otherwise give
// libimagequant a team of every processor.
TEST(Quantize, KeepsLibimagequantToOneThreadOnAnotherThread) {
  startQuantizing();
  const RgbaPicture picture = photoLike(64, 48);
  int teamSize = 0;
  std::thread([&] {
    quantize(picture, QuantizeRequest{16, 1.0f, 1});
    teamSize = omp_get_max_threads();
  }).join();
  EXPECT_EQ(teamSize, 1);
}

TEST(Quantize, HoldsSixteenColoursToTheFourBitLevels) {
  startQuantizing();
  const PalettePicture out = quantize(photoLike(160, 100), QuantizeRequest{16, 1.0f});
  for (const std::uint8_t index : out.indices) ASSERT_LT(index, 16);
  for (std::size_t i = 0; i < out.palette.size(); ++i) {
    SCOPED_TRACE(i);
    for (const std::int16_t channel :
         {out.palette[i].red, out.palette[i].green, out.palette[i].blue}) {
      EXPECT_EQ(channel % 17, 0);
      if (i >= 16) {
        EXPECT_EQ(channel, 0);
      }
    }
  }
}

}  // namespace
}  // namespace veldrin::import
