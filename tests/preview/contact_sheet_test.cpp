/*
 * Draws contact sheets of small MAG pictures and checks the resulting PNG by its pixels. The
 * ContactSheet tests call makeContactSheet directly, while the SheetProgram tests run the built
 * program in a scratch folder and also check its exit status, its messages and the files it
 * leaves. Both decode the PNG into a Sheet, whose helpers turn a cell's index into pixel
 * positions. The pictures are of one colour each, so the pixel in the middle of a box tells which
 * picture was drawn there. The layout constants and marking colours are written out here again and
 * must change together with the drawing code.
 */
#include "preview/contact_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "support/png_indices.h"
#include "support/png_reading.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

using Bytes = std::vector<unsigned char>;
using Rgb = std::array<std::uint8_t, 3>;

using test::kPreview;

// The grid as contact_sheet.cpp lays it out: 8 pixels of margin, cells of the box plus 8
// across and the box plus a 14-pixel label plus 8 down; the box 4 pixels into its cell.
constexpr std::uint32_t kCellWidth = 160 + 8;
constexpr std::uint32_t kCellHeight = 100 + 14 + 8;
constexpr Rgb kBackground = {0xF4, 0xF4, 0xF4};

// A decoded sheet with the arithmetic to find its cells. The pixel helpers do no bounds check, so
// png.ok has to be asserted before they are used.
struct Sheet {
  test::PngRead png;
  Rgb at(std::uint32_t x, std::uint32_t y) const {
    // Three bytes a pixel and no padding between rows; y is widened first so that the product is
    // computed in std::size_t.
    const std::size_t i = (std::size_t{y} * png.width + x) * 3;
    return {png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]};
  }
  // The box of cell `index` in a grid of `columns`.
  std::uint32_t boxX(std::size_t index, std::uint32_t columns) const {
    // Cell 4 in 3 columns is the second of its row: 8 + 1 * 168 + 4 = 180.
    return 8 + static_cast<std::uint32_t>(index % columns) * kCellWidth + 4;
  }
  std::uint32_t boxY(std::size_t index, std::uint32_t columns) const {
    // Unlike across, there is no offset within the cell: the box starts at its top edge. Cell 4 in
    // 3 columns lies in the second row, at 8 + 1 * 122 = 130.
    return 8 + static_cast<std::uint32_t>(index / columns) * kCellHeight;
  }
  // Width and height of what differs from the background inside a box.
  std::pair<std::uint32_t, std::uint32_t> drawnSize(std::uint32_t x0, std::uint32_t y0) const {
    // The bounds start inside out, at the far edges, so the first differing pixel sets all four.
    // Right and bottom are one past the last such pixel: columns 76 to 83 give 84 - 76 = 8.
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
    // A box with nothing but background leaves the bounds inside out and gives 0 x 0 instead of a
    // wrapped unsigned difference.
    return {right > left ? right - left : 0, bottom > top ? bottom - top : 0};
  }
};

// The loader holds its own copy of the bytes and hands out a fresh one at each call, so the
// caller's vector may change or go before the sheet is made.
SheetItem itemOf(std::string label, Bytes bytes) {
  return {std::move(label), [bytes] { return bytes; }, {}};
}

TEST(ContactSheet, DrawsEveryPictureInOrderAndMarksWhatItCannot) {
  const RgbPalette palette = test::scrambledPalette();
  Bytes twoHundred = test::oneColourMag(90, palette);
  // Sets the lowest bit of the fourth header byte, which marks a picture for a 200-line screen;
  // its lines are then drawn at double height.
  twoHundred[test::kOneColourHeader + 3] |= 0x01;
  Bytes damaged = test::oneColourMag(5, palette);
  // One byte short: the pixel data need 806 + 2 = 808 bytes from the header on, and 807 are left.
  damaged.pop_back();
  const std::vector<SheetItem> items = {
      itemOf("first.mag", test::oneColourMag(30, palette)),
      itemOf("damaged.mag", damaged),
      itemOf("200 lines.mag", twoHundred),
      {"missing.mag",
       []() -> Bytes { throw Failure(ExitStatus::kOpen, "cannot open 'missing.mag'"); },
       {}},
      itemOf("last <&>.mag", test::oneColourMag(200, palette)),
  };
  SheetLayout layout;
  layout.columns = 3;
  layout.threads = 2;
  const ContactSheet made = makeContactSheet(items, layout, "veldrin-preview 1.0");

  // One entry for each item, in item order, and empty where the picture was drawn. A loader that
  // throws costs only its own cell, and the text of its Failure becomes the entry.
  EXPECT_EQ(made.failures,
            (std::vector<std::string>{
                "",
                "'damaged.mag' is damaged or not a MAG file: the pixel data lie outside the file: "
                "2 bytes from header offset 806, and the file holds 807 bytes from the header on",
                "", "cannot open 'missing.mag'", ""}));
  Sheet sheet{test::readPng(made.png)};
  ASSERT_TRUE(sheet.png.ok) << sheet.png.error;
  // Five pictures in 3 columns take 2 rows, so the sheet is 3 * 168 + 8 = 512 by 2 * 122 + 8 = 252
  // pixels.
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
    // A marked cell is filled over its whole box, so it measures 160 x 100, while a picture
    // measures only what it covers.
    EXPECT_EQ(sheet.drawnSize(x, y), std::make_pair(c.width, c.height));
    EXPECT_EQ(sheet.at(x + 80, y + 50), c.centre);  // a picture's colour, or the marked fill
    if (c.centre == marked) {                       // the cross, corner to corner
      EXPECT_EQ(sheet.at(x, y), (Rgb{0xC0, 0x20, 0x20}));
      EXPECT_EQ(sheet.at(x + 159, y + 99), (Rgb{0xC0, 0x20, 0x20}));
    }
    // The name under the box: some ink darker than the background.
    bool ink = false;
    // The label takes the 14 rows right below the box. The red channel alone is enough, as the
    // background's is 0xF4.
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
  // The tighter side sets the scale for both. 100 x 1000 is held by its height, 100 / 1000, and
  // becomes 10 x 100; 1280 x 100 is held by its width, 160 / 1280, and becomes 160 x 12.5. The
  // 200-line picture counts as 640 x 400 before scaling.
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
  // The default layout puts these four pictures in one row, which is why the boxes below are
  // looked up with 4 columns.
  const ContactSheet made = makeContactSheet(items, {}, "x");
  Sheet sheet{test::readPng(made.png)};
  ASSERT_TRUE(sheet.png.ok) << sheet.png.error;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(made.failures[i], "");
    const std::uint32_t x = sheet.boxX(i, 4);
    const std::uint32_t y = sheet.boxY(i, 4);
    const auto [width, height] = sheet.drawnSize(x, y);
    // One pixel of tolerance leaves the rounding open, as for the height of 12.5.
    EXPECT_NEAR(width, cases[i].drawnWidth, 1);
    EXPECT_NEAR(height, cases[i].drawnHeight, 1);
    // The colour must match exactly even after scaling, since mixing equal pixels gives the same
    // colour again.
    EXPECT_EQ(sheet.at(x + 80, y + 50), palette[77]);
  }
}

// With the screen's pixel taller than wide, every picture is drawn taller by as much.
TEST(ContactSheet, DrawsThePixelsAtTheScreensShape) {
  struct Case {
    const char* what;
    std::uint16_t width, height;
    bool twoHundredLines;
    double pixelHeight;
    std::uint32_t drawnWidth, drawnHeight;
  };
  // Heights are multiplied by pixelHeight before the fit: 640 x 400 at 1.2 counts as 640 x 480,
  // and 100 / 480 brings it to 133 x 100. For 200 lines the doubling comes on top, 200 * 2 * 1.2 =
  // 480. 40 x 20 at 1.5 is 40 x 30, which fits as it is, and 320 x 200 at 0.5 is 320 x 100, halved
  // to 160 x 50.
  const Case cases[] = {
      {"640 x 400 at 5:6", 640, 400, false, 1.2, 133, 100},
      {"640 x 200 for 200 lines at 5:6", 640, 200, true, 1.2, 133, 100},
      {"small, never enlarged, still taller", 40, 20, false, 1.5, 40, 30},
      {"wide pixels", 320, 200, false, 0.5, 160, 50},
  };
  const RgbPalette palette = test::scrambledPalette();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = test::storedMag(
        c.width, c.height, std::vector<std::uint8_t>(std::size_t{c.width} * c.height, 77), palette);
    if (c.twoHundredLines) file[test::kOneColourHeader + 3] |= 0x01;
    SheetLayout layout;
    layout.pixelHeight = c.pixelHeight;
    const ContactSheet made = makeContactSheet(std::vector{itemOf("p.mag", file)}, layout, "x");
    Sheet sheet{test::readPng(made.png)};
    ASSERT_TRUE(sheet.png.ok) << sheet.png.error;
    const auto [width, height] = sheet.drawnSize(sheet.boxX(0, 1), sheet.boxY(0, 1));
    EXPECT_NEAR(width, c.drawnWidth, 1);
    EXPECT_NEAR(height, c.drawnHeight, 1);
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
    // A row is no wider than the pictures need: 1 picture with 10 columns allowed gives 1 column.
    // An empty sheet still has the size of one cell, as clamp's lower bound is 1.
    const std::uint32_t columns =
        static_cast<std::uint32_t>(std::clamp<std::size_t>(c.pictures, 1, c.columns));
    // Rounded up, so a last row that is not full counts: 5 pictures in 2 columns give (5 + 1) / 2
    // = 3 rows.
    const std::uint32_t rows =
        static_cast<std::uint32_t>((std::max<std::size_t>(c.pictures, 1) + columns - 1) / columns);
    EXPECT_EQ(sheet.png.width, columns * kCellWidth + 8);
    EXPECT_EQ(sheet.png.height, rows * kCellHeight + 8);
    for (std::size_t i = 0; i < c.pictures; ++i) {
      // Picture i is filled with palette entry i, so a cell drawn in the wrong place shows a wrong
      // colour.
      EXPECT_EQ(sheet.at(sheet.boxX(i, columns) + 80, sheet.boxY(i, columns) + 50), palette[i]);
    }
  }
}

// Runs the built program with the scratch folder as its working directory, so the tests can pass
// bare file names and find the same names in its messages.
class SheetProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so no test tries to start a program
    // that was not built.
    if (kPreview.empty()) GTEST_SKIP() << "built without veldrin-preview";
  }
  ProgramOutcome run(const std::vector<std::string>& arguments) const {
    return runExecutable(kPreview, arguments, {}, folder.path());
  }
  // Gives a Sheet even when the file does not decode; callers check png.ok before they look at
  // pixels.
  Sheet sheetIn(const char* name) const {
    const std::string bytes = folder.read(name);
    return Sheet{test::readPng(Bytes(bytes.begin(), bytes.end()))};
  }
  ScratchDirectory folder;
};

// A sheet with a damaged file and a missing one: every cell in order, theirs marked, their
// failures named, and the run a failure for scripts though the sheet is written.
TEST_F(SheetProgram, MarksTheCellsOfFilesItCannotDraw) {
  const RgbPalette palette = test::scrambledPalette();
  test::writeFileBytes(folder.pathOf("a.mag"), test::oneColourMag(30, palette));
  Bytes cut = test::oneColourMag(40, palette);
  cut.pop_back();
  test::writeFileBytes(folder.pathOf("cut.mag"), cut);
  std::filesystem::create_directory(folder.pathOf("old"));
  test::writeFileBytes(folder.pathOf("old/b.mag"), test::oneColourMag(50, palette));
  const ProgramOutcome outcome =
      run({"--sheet", "sheet.png", "a.mag", "cut.mag", "missing.mag", "old/b.mag"});
  // The damaged file comes before the missing one among the arguments, so its status is the one
  // reported.
  EXPECT_EQ(outcome.status, 4);
  // Failed pictures are counted too, as they keep their cells: 4 * 168 + 8 = 680 across, 122 + 8 =
  // 130 down.
  EXPECT_EQ(outcome.output, "wrote 'sheet.png' (4 pictures, 680 x 130 pixels)\n");
  EXPECT_EQ(outcome.errors,
            "veldrin-preview: 'cut.mag' is damaged or not a MAG file: the pixel data lie outside "
            "the file: 2 bytes from header offset 806, and the file holds 807 bytes from the "
            "header on\n"
            "veldrin-preview: cannot open 'missing.mag': No such file or directory\n"
            "veldrin-preview: 2 of 4 pictures failed\n");
  const Sheet sheet = sheetIn("sheet.png");
  ASSERT_TRUE(sheet.png.ok) << sheet.png.error;
  const Rgb marked = {0xF8, 0xDC, 0xDC};
  const Rgb centres[] = {palette[30], marked, marked, palette[50]};
  for (std::size_t i = 0; i < std::size(centres); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sheet.at(sheet.boxX(i, 4) + 80, sheet.boxY(i, 4) + 50), centres[i]);
  }
  const std::string bytes = folder.read("sheet.png");
  EXPECT_EQ(test::readPngIndices(Bytes(bytes.begin(), bytes.end())).texts.at("Software"),
            "veldrin-preview " VELDRIN_VERSION);
  // The first failure sets the status: a file that cannot be opened.
  EXPECT_EQ(run({"--sheet", "sheet.png", "missing.mag", "cut.mag"}).status, 3);
}

TEST_F(SheetProgram, KeepsToTheOutputRules) {
  test::writeFileBytes(folder.pathOf("a.mag"), test::oneColourMag(30, test::scrambledPalette()));
  // The length is given because the literal holds zero bytes, at which a plain C string would end:
  // 8 bytes of PNG signature, 4 of chunk length and 4 of chunk name make 16.
  const std::string photo = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + "a photo";
  folder.write("photo.png", photo);
  std::filesystem::create_directory(folder.pathOf("folder.png"));
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string errors;  // the start
  };
  // One cell with its margin: 168 + 8 = 176 by 122 + 8 = 130.
  const std::string wrote = " (1 picture, 176 x 130 pixels)\n";
  const Case cases[] = {
      {"a new sheet", {"--sheet", "sheet.png", "a.mag"}, 0, "wrote 'sheet.png'" + wrote, ""},
      {"over its own sheet", {"--sheet", "sheet.png", "a.mag"}, 0, "wrote 'sheet.png'" + wrote, ""},
      {"over its own preview", {"--sheet", "a.png", "a.mag"}, 0, "wrote 'a.png'" + wrote, ""},
      {"not over another PNG",
       {"--sheet", "photo.png", "a.mag"},
       3,
       "",
       "veldrin-preview: 'photo.png' exists and is not a preview; name another output or use "
       "--force\n"},
      {"not over one of its MAG files, even with --force",
       {"-f", "--sheet", "a.mag", "sheet.png", "a.mag"},
       3,
       "",
       "veldrin-preview: 'a.mag' is the input file itself; name another output\n"},
      {"not over a folder",
       {"--sheet", "folder.png", "a.mag"},
       3,
       "",
       "veldrin-preview: 'folder.png' is a folder; name a file for the output\n"},
      {"-q", {"-q", "--sheet", "sheet.png", "a.mag"}, 0, "", ""},
      {"with -d",
       {"-d", "out", "--sheet", "sheet.png", "a.mag"},
       2,
       "",
       "veldrin-preview: --sheet and -d do not go together: --sheet OUT.png writes one file; give "
       "the MAG files"},
      {"with --tiff",
       {"--tiff", "--sheet", "sheet.png", "a.mag"},
       2,
       "",
       "veldrin-preview: --sheet and --tiff do not go together\n"},
      {"with --rgb",
       {"--rgb", "--sheet", "sheet.png", "a.mag"},
       2,
       "",
       "veldrin-preview: --sheet and --rgb do not go together\n"},
      {"with --info",
       {"--info", "--sheet", "sheet.png", "a.mag"},
       2,
       "",
       "veldrin-preview: --info and --sheet do not go together\n"},
      {"an empty name",
       {"--sheet", "", "a.mag"},
       2,
       "",
       "veldrin-preview: --sheet takes the name of a PNG file, not ''\n"},
      {"no MAG file", {"--sheet", "sheet.png"}, 2, "", "veldrin-preview: no MAG file given\n"},
  };
  ASSERT_EQ(run({"a.mag"}).status, 0);  // a.png, a preview
  // The cases share one folder and run in order: the second overwrites the sheet that the first
  // has made, and the preview written just above is there to be replaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.errors.substr(0, c.errors.size()), c.errors) << outcome.errors;
    // An empty expected start matches any text, so a successful run needs this check to show that
    // it printed no error.
    if (c.status == 0) {
      EXPECT_EQ(outcome.errors, "");
    }
  }
  EXPECT_EQ(folder.read("photo.png"), photo);
  // The list shows that refused runs left nothing behind, neither a temporary file nor the folder
  // "out" named with -d.
  EXPECT_EQ(folder.entries(),
            (std::vector<std::string>{"a.mag", "a.png", "folder.png", "photo.png", "sheet.png"}));
  EXPECT_TRUE(sheetIn("a.png").png.ok);
  EXPECT_EQ(run({"--force", "--sheet", "photo.png", "a.mag"}).status, 0);
  // Both sheets were made from a.mag alone with the same layout, so they agree byte for byte.
  EXPECT_EQ(folder.read("photo.png"), folder.read("sheet.png"));
  // To standard output, its line on standard error.
  const ProgramOutcome piped = run({"--sheet", "-", "a.mag"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, folder.read("sheet.png"));
  EXPECT_EQ(piped.errors, "veldrin-preview: wrote standard output" + wrote);
}

TEST_F(SheetProgram, DrawsAtTheScreensShapeWithAspect) {
  const RgbPalette palette = test::scrambledPalette();
  test::writeFileBytes(folder.pathOf("wide.mag"),
                       test::storedMag(640, 400, std::vector<std::uint8_t>(640 * 400, 9), palette));
  // The ratio is width to height, so each pixel is 1.2 times as tall as wide and 640 x 400 is
  // fitted as 640 x 480.
  ASSERT_EQ(run({"--aspect", "5:6", "--sheet", "sheet.png", "wide.mag"}).status, 0);
  const Sheet sheet = sheetIn("sheet.png");
  ASSERT_TRUE(sheet.png.ok) << sheet.png.error;
  const auto [width, height] = sheet.drawnSize(sheet.boxX(0, 1), sheet.boxY(0, 1));
  EXPECT_NEAR(width, 133, 1);
  // Height is the side that limits the scale here, so it fills the box exactly; only the width,
  // 133.3, is rounded.
  EXPECT_EQ(height, 100u);
}

}  // namespace
}  // namespace veldrin
