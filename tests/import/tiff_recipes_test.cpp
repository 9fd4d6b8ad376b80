// The README's lines for making a TIFF file that veldrin accepts, run as they are written
// there wherever their tools are installed, each followed by veldrin on the result.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/import_pictures.h"
#include "support/readme.h"

namespace veldrin::test {
namespace {

// PATH for the recipes: the built programs first, then the system's own tools.
std::string searchPath() {
  return std::filesystem::path(VELDRIN_IMPORT_BINARY).parent_path().string() + ":/usr/bin:/bin";
}

ProgramOutcome shell(const std::string& line, const std::string& folder) {
  return runExecutable("/bin/sh", {"-c", line}, {"PATH=" + searchPath(), "LANG=C"}, folder);
}

// What a recipe needs beyond its first word, checked the same way.
std::string toolCheck(const std::string& recipe) {
  const std::string tool = recipe.substr(0, recipe.find(' '));
  if (tool == "python3") return "python3 -c 'import PIL'";
  if (tool == "pngtopnm")
    return "command -v pngtopnm && command -v pnmquant && command -v pnmtotiff";
  return "command -v " + tool;
}

TEST(TiffRecipes, EachReadmeLineMakesATiffThatVeldrinConverts) {
  const std::vector<std::string> recipes = readmeBlock("Making a TIFF that veldrin accepts");
  ASSERT_EQ(recipes.size(), 5u) << "the README's block of recipes changed";
  // 200 colours: more than ImageMagick's 4-bit trap, fewer than 256, so every recipe keeps
  // them exactly.
  const Picture picture = makePicture(40, 12, 3, [](int x, int y) {
    const int n = (x * 5 + y * 17) % 200;
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(n),
                                     static_cast<std::uint8_t>(255 - n),
                                     static_cast<std::uint8_t>(n * 3 % 256)};
  });
  for (const std::string& recipe : recipes) {
    SCOPED_TRACE(recipe);
    const ScratchDirectory folder;
    if (shell(toolCheck(recipe), folder.path()).status != 0) {
      std::cout << "[ SKIPPED  ] the tool of '" << recipe << "' is not installed\n";
      continue;
    }
    savePicture(picture, folder.pathOf("pic.png"));
    // The tiffcp line starts from a compressed palette TIFF, made by libtiff's own tools.
    ASSERT_EQ(shell("veldrin-import --tiff pic.png plain.tif && tiffcp -c lzw plain.tif "
                    "packed.tif || true",
                    folder.path())
                  .status,
              0);
    const ProgramOutcome made = shell(recipe, folder.path());
    ASSERT_EQ(made.status, 0) << made.errors;
    const ProgramOutcome converted =
        runExecutable(VELDRIN_BINARY, {"pic.tif"}, {"USER=tester"}, folder.path());
    ASSERT_EQ(converted.status, 0);
    const Picture shown = rgbOf(decodeMagFile(folder.pathOf("pic.mag")));
    // ImageMagick's quantizer moves some colours by a few levels even when there are fewer
    // than 256; the others keep every colour.
    if (recipe.rfind("convert ", 0) == 0) {
      EXPECT_GT(psnr(shown, picture), 40.0);
    } else {
      EXPECT_EQ(shown.pixels, picture.pixels);
    }
  }
}

// The trap the README warns of: 16 colours or fewer become 4 bits a pixel.
TEST(TiffRecipes, ImageMagickWritesFewColoursWithFourBitsThatVeldrinRefuses) {
  const ScratchDirectory folder;
  if (shell("command -v convert", folder.path()).status != 0) {
    GTEST_SKIP() << "ImageMagick is not installed";
  }
  const Picture picture = makePicture(40, 12, 3, [](int x, int) {
    return std::vector<std::uint8_t>(3, static_cast<std::uint8_t>(x % 16 * 17));
  });
  savePicture(picture, folder.pathOf("pic.png"));
  ASSERT_EQ(
      shell("convert pic.png -colors 256 -compress none -depth 8 pic.tif", folder.path()).status,
      0);
  const ProgramOutcome refused =
      runExecutable(VELDRIN_BINARY, {"pic.tif"}, {"USER=tester"}, folder.path());
  EXPECT_EQ(refused.status, 4);
  // veldrin-import reads the 4-bit file as it is, and --tiff makes one that veldrin takes.
  ASSERT_EQ(shell("veldrin-import pic.tif direct.mag", folder.path()).status, 0);
  EXPECT_EQ(rgbOf(decodeMagFile(folder.pathOf("direct.mag"))).pixels, picture.pixels);
  ASSERT_EQ(shell("veldrin-import --tiff pic.png fixed.tif", folder.path()).status, 0);
  const ProgramOutcome converted =
      runExecutable(VELDRIN_BINARY, {"fixed.tif"}, {"USER=tester"}, folder.path());
  ASSERT_EQ(converted.status, 0);
  EXPECT_EQ(rgbOf(decodeMagFile(folder.pathOf("fixed.mag"))).pixels, picture.pixels);
}

}  // namespace
}  // namespace veldrin::test
