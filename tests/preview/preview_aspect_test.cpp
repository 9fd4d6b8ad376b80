// --aspect W:H: each pixel drawn at the shape of a pixel of the 400-line screen, by
// repeating or leaving out whole lines, so that the palette PNG stays a palette PNG.

#include <gtest/gtest.h>

#include <cstdlib>
#include <variant>

#include "mag/mag_decoder.h"
#include "preview/mag_picture.h"
#include "support/hand_made_mag.h"
#include "support/png_indices.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

using test::kPreview;

// A picture whose line y is all index y % 256 (at 16 colours y % 16), so that every line
// of the output tells which stored line it shows.
test::HandMadeMag numberedLines(std::uint16_t width, std::uint16_t height, std::uint8_t mode) {
  test::HandMadeMag mag;
  mag.screenMode = mode;
  mag.width = width;
  mag.height = height;
  const unsigned colours = (mode & 0x80) != 0 ? 256 : 16;
  for (unsigned y = 0; y < height; ++y) {
    mag.pixels.insert(mag.pixels.end(), width, static_cast<std::uint8_t>(y % colours));
  }
  mag.palette = test::distinctRgbPalette();
  return mag;
}

// The stored line each output line shows, read from its first pixel; checks that every
// pixel of a line is that line's.
std::vector<unsigned> linesShown(const std::vector<std::uint8_t>& pixels, std::size_t width) {
  std::vector<unsigned> lines;
  for (std::size_t at = 0; at < pixels.size(); at += width) {
    lines.push_back(pixels[at]);
    for (std::size_t x = 1; x < width; ++x) EXPECT_EQ(pixels[at + x], pixels[at]);
  }
  return lines;
}

struct Case {
  const char* what;
  std::uint16_t height;
  std::uint8_t mode;
  std::optional<PixelAspect> aspect;
  std::uint32_t lines;  // the output's height
  /// The stored lines of the first output lines, in order.
  std::vector<unsigned> first;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"400 lines at 5:6", 400, 0x80, PixelAspect{5, 6}, 480, {0, 1, 2, 2, 3, 4, 5, 6, 7, 7}},
      {"200 lines doubled, then 5:6", 200, 0x81, PixelAspect{5, 6}, 480, {0, 0, 1, 1, 1, 2, 2}},
      {"200 lines doubled only", 200, 0x81, std::nullopt, 400, {0, 0, 1, 1, 2, 2}},
      {"16 colours at 5:12", 100, 0x00, PixelAspect{5, 12}, 240, {0, 0, 1, 1, 1, 2}},
      {"square pixels change nothing", 50, 0x80, PixelAspect{3, 3}, 50, {0, 1, 2, 3}},
      {"twice as wide: every other line", 100, 0x80, PixelAspect{2, 1}, 50, {1, 3, 5, 7}},
      {"the tallest pixel", 3, 0x80, PixelAspect{1, 4}, 12, {0, 0, 0, 0, 1, 1, 1, 1, 2}},
      {"one line at the widest keeps it", 1, 0x80, PixelAspect{4, 1}, 1, {0}},
  };
  return table;
}

// Every output line is a stored line, top to bottom, each stored line shown about as many
// times as the shape asks and none left out when the picture grows.
TEST(PreviewAspect, RepeatsTheNearestLines) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const test::HandMadeMag made = numberedLines(8, c.height, c.mode);
    auto decoded = decodeMag(test::handMadeMagFile(made));
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded));
    DecodedMag& mag = std::get<DecodedMag>(decoded);
    showAsOnScreen(mag, c.aspect);
    ASSERT_EQ(mag.height, static_cast<std::int32_t>(c.lines));
    ASSERT_EQ(mag.width, 8);
    const unsigned colours = (c.mode & 0x80) != 0 ? 256 : 16;
    const std::vector<unsigned> lines = linesShown(mag.pixels, 8);
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(lines[i], c.first[i] % colours);
    EXPECT_EQ(lines.back(), (c.height - 1u) % colours) << "the last line is shown";
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const unsigned step = (lines[i] + colours - lines[i - 1]) % colours;
      EXPECT_LE(step, c.lines >= c.height ? 1u : 2u) << "at output line " << i;
    }
  }
}

TEST(PreviewAspect, TheProgramWritesThePaletteOfTheShapedPicture) {
  if (kPreview.empty()) GTEST_SKIP() << "built without veldrin-preview";
  const ScratchDirectory folder;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const test::HandMadeMag made = numberedLines(16, c.height, c.mode);
    test::writeFileBytes(folder.pathOf("pic.mag"), test::handMadeMagFile(made));
    std::vector<std::string> arguments{"pic.mag"};
    if (c.aspect) {
      arguments.insert(arguments.begin(), {"--aspect", std::to_string(c.aspect->width) + ":" +
                                                           std::to_string(c.aspect->height)});
    }
    const ProgramOutcome run = runExecutable(kPreview, arguments, {}, folder.path());
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "wrote 'pic.png' (16 x " + std::to_string(c.lines) + " pixels)\n");
    const auto bytes = test::readFileBytes(folder.pathOf("pic.png"));
    ASSERT_TRUE(bytes);
    const test::PngIndices png = test::readPngIndices(*bytes);
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.colourType, 3);
    EXPECT_EQ(png.width, 16u);
    EXPECT_EQ(png.height, c.lines);
    const unsigned colours = (c.mode & 0x80) != 0 ? 256 : 16;
    const std::vector<unsigned> lines = linesShown(png.indices, 16);
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(lines[i], c.first[i] % colours);
  }
}

TEST(PreviewAspect, RefusesWhatIsNoPixelShape) {
  if (kPreview.empty()) GTEST_SKIP() << "built without veldrin-preview";
  const ScratchDirectory folder;
  const std::string form =
      "veldrin-preview: --aspect takes WIDTH:HEIGHT, the shape of a pixel on the screen, such "
      "as 5:6, not ";
  const std::string tryHelp = "veldrin-preview: try 'veldrin-preview --help' for the options\n";
  struct Refusal {
    const char* value;
    std::string errors;
  };
  const Refusal refusals[] = {
      {"5", form + "'5'\n"},
      {"5:", form + "'5:'\n"},
      {":6", form + "':6'\n"},
      {"0:1", form + "'0:1'\n"},
      {"-5:6", form + "'-5:6'\n"},
      {"+5:6", form + "'+5:6'\n"},
      {"5:6:7", form + "'5:6:7'\n"},
      {"1.2:1", form + "'1.2:1'\n"},
      {"99999999999:1", form + "'99999999999:1'\n"},
      {"9:2", "veldrin-preview: --aspect 9:2 is out of range: a pixel from 1:4 to 4:1\n"},
      {"1:5", "veldrin-preview: --aspect 1:5 is out of range: a pixel from 1:4 to 4:1\n"},
  };
  test::writeFileBytes(folder.pathOf("pic.mag"), test::handMadeMagFile(numberedLines(8, 2, 0x80)));
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.value);
    const ProgramOutcome run =
        runExecutable(kPreview, {"--aspect", r.value, "pic.mag"}, {}, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, r.errors + tryHelp);
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"pic.mag"});
}

}  // namespace
}  // namespace veldrin
