#include "preview/contact_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/messages.h"
#include "support/png_indices.h"
#include "support/png_reading.h"
#include "support/preview_fixtures.h"

namespace veldrin {
namespace {

using Bytes = std::vector<unsigned char>;
using Rgb = std::array<std::uint8_t, 3>;

// The grid as contact_sheet.cpp lays it out: 8 pixels of margin, cells of the box plus 8
// across and the box plus a 14-pixel label plus 8 down; the box 4 pixels into its cell.
constexpr std::uint32_t kCellWidth = 160 + 8;
constexpr std::uint32_t kCellHeight = 100 + 14 + 8;
constexpr Rgb kBackground = {0xF4, 0xF4, 0xF4};

struct Sheet {
  test::PngRead png;
  Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * png.width + x) * 3;
    return {png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]};
  }
  // The box of cell `index` in a grid of `columns`.
  std::uint32_t boxX(std::size_t index, std::uint32_t columns) const {
    return 8 + static_cast<std::uint32_t>(index % columns) * kCellWidth + 4;
  }
  std::uint32_t boxY(std::size_t index, std::uint32_t columns) const {
    return 8 + static_cast<std::uint32_t>(index / columns) * kCellHeight;
  }
  // Width and height of what differs from the background inside a box.
  std::pair<std::uint32_t, std::uint32_t> drawnSize(std::uint32_t x0, std::uint32_t y0) const {
    std::uint32_t left = 160, right = 0, top = 100, bottom = 0;
    for (std::uint32_t y = 0; y < 100; ++y) {
      for (std::uint32_t x = 0; x < 160; ++x) {
        if (at(x0 + x, y0 + y) == kBackground) continue;
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
    }
    return {right > left ? right - left : 0, bottom > top ? bottom - top : 0};
  }
};

SheetItem itemOf(std::string label, Bytes bytes) {
  return {std::move(label), [bytes] { return bytes; }};
}

TEST(ContactSheet, DrawsEveryPictureInOrderAndMarksWhatItCannot) {
  const RgbPalette palette = test::scrambledPalette();
  Bytes twoHundred = test::oneColourMag(90, palette);
  twoHundred[test::kOneColourHeader + 3] |= 0x01;
  Bytes damaged = test::oneColourMag(5, palette);
  damaged.pop_back();
  const std::vector<SheetItem> items = {
      itemOf("first.mag", test::oneColourMag(30, palette)),
      itemOf("damaged.mag", damaged),
      itemOf("200 lines.mag", twoHundred),
      {"missing.mag",
       []() -> Bytes { throw Failure(ExitStatus::kOpen, "cannot open 'missing.mag'"); }},
      itemOf("last <&>.mag", test::oneColourMag(200, palette)),
  };
  SheetLayout layout;
  layout.columns = 3;
  layout.threads = 2;
  const ContactSheet made = makeContactSheet(items, layout, "veldrin-preview 1.0");

  EXPECT_EQ(made.failures,
            (std::vector<std::string>{
                "",
                "'damaged.mag' is damaged or not a MAG file: the pixel data lie outside the file: "
                "2 bytes from header offset 806, and the file holds 807 bytes from the header on",
                "", "cannot open 'missing.mag'", ""}));
  Sheet sheet{test::readPng(made.png)};
  ASSERT_TRUE(sheet.png.ok) << sheet.png.error;
  EXPECT_EQ(sheet.png.width, 3 * kCellWidth + 8);
  EXPECT_EQ(sheet.png.height, 2 * kCellHeight + 8);
  EXPECT_EQ(test::readPngIndices(made.png).texts.at("Software"), "veldrin-preview 1.0");

  // An 8 x 2 picture is never enlarged; the 200-line one shows twice as tall.
  struct Cell {
    std::size_t index;
    std::uint32_t width, height;
    Rgb centre;
  };
  const Rgb marked = {0xF8, 0xDC, 0xDC};
  const Cell cells[] = {
      {0, 8, 2, palette[30]}, {1, 160, 100, marked},   {2, 8, 4, palette[90]},
      {3, 160, 100, marked},  {4, 8, 2, palette[200]},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.index);
    const std::uint32_t x = sheet.boxX(c.index, 3);
    const std::uint32_t y = sheet.boxY(c.index, 3);
    EXPECT_EQ(sheet.drawnSize(x, y), std::make_pair(c.width, c.height));
    EXPECT_EQ(sheet.at(x + 80, y + 50), c.centre);  // a picture's colour, or the marked fill
    if (c.centre == marked) {                       // the cross, corner to corner
      EXPECT_EQ(sheet.at(x, y), (Rgb{0xC0, 0x20, 0x20}));
      EXPECT_EQ(sheet.at(x + 159, y + 99), (Rgb{0xC0, 0x20, 0x20}));
    }
    // The name under the box: some ink darker than the background.
    bool ink = false;
    for (std::uint32_t ly = y + 100; ly < y + 100 + 14; ++ly) {
      for (std::uint32_t lx = x; lx < x + 160; ++lx) ink = ink || sheet.at(lx, ly)[0] < 0x80;
    }
    EXPECT_TRUE(ink);
  }
}

TEST(ContactSheet, ScalesLargePicturesIntoTheBoxKeepingTheirShape) {
  struct Case {
    const char* what;
    std::uint16_t width, height;
    bool twoHundredLines;
    std::uint32_t drawnWidth, drawnHeight;
  };
  const Case cases[] = {
      {"640 x 400 to a quarter", 640, 400, false, 160, 100},
      {"640 x 200 for 200 lines", 640, 200, true, 160, 100},
      {"tall", 100, 1000, false, 10, 100},
      {"wide and short", 1280, 100, false, 160, 13},
  };
  const RgbPalette palette = test::scrambledPalette();
  std::vector<SheetItem> items;
  for (const Case& c : cases) {
    Bytes file = test::storedMag(
        c.width, c.height, std::vector<std::uint8_t>(std::size_t{c.width} * c.height, 77), palette);
    if (c.twoHundredLines) file[test::kOneColourHeader + 3] |= 0x01;
    items.push_back(itemOf(c.what, file));
  }
  const ContactSheet made = makeContactSheet(items, {}, "x");
  Sheet sheet{test::readPng(made.png)};
  ASSERT_TRUE(sheet.png.ok) << sheet.png.error;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(made.failures[i], "");
    const std::uint32_t x = sheet.boxX(i, 4);
    const std::uint32_t y = sheet.boxY(i, 4);
    const auto [width, height] = sheet.drawnSize(x, y);
    EXPECT_NEAR(width, cases[i].drawnWidth, 1);
    EXPECT_NEAR(height, cases[i].drawnHeight, 1);
    EXPECT_EQ(sheet.at(x + 80, y + 50), palette[77]);
  }
}

// The PNG is compressed while the cells below are drawn: every shape of grid ends, with
// each cell where it belongs, whatever the number of threads.
TEST(ContactSheet, EndsForEveryGridAndThreadCount) {
  const RgbPalette palette = test::scrambledPalette();
  struct Case {
    std::size_t pictures;
    std::uint32_t columns;
    unsigned threads;
  };
  // Few pictures: the thread sanitizer makes each one slow.
  const Case cases[] = {{0, 10, 4}, {1, 10, 1}, {5, 2, 1}, {5, 3, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pictures << " pictures, " << c.columns << " columns, "
                                    << c.threads << " threads");
    std::vector<SheetItem> items;
    for (std::size_t i = 0; i < c.pictures; ++i) {
      items.push_back(itemOf("p.mag", test::oneColourMag(static_cast<std::uint8_t>(i), palette)));
    }
    SheetLayout layout;
    layout.columns = c.columns;
    layout.threads = c.threads;
    const ContactSheet made = makeContactSheet(items, layout, "x");
    EXPECT_EQ(made.failures, std::vector<std::string>(c.pictures));
    Sheet sheet{test::readPng(made.png)};
    ASSERT_TRUE(sheet.png.ok) << sheet.png.error;
    const std::uint32_t columns =
        static_cast<std::uint32_t>(std::clamp<std::size_t>(c.pictures, 1, c.columns));
    const std::uint32_t rows =
        static_cast<std::uint32_t>((std::max<std::size_t>(c.pictures, 1) + columns - 1) / columns);
    EXPECT_EQ(sheet.png.width, columns * kCellWidth + 8);
    EXPECT_EQ(sheet.png.height, rows * kCellHeight + 8);
    for (std::size_t i = 0; i < c.pictures; ++i) {
      EXPECT_EQ(sheet.at(sheet.boxX(i, columns) + 80, sheet.boxY(i, columns) + 50), palette[i]);
    }
  }
}

}  // namespace
}  // namespace veldrin
