// veldrin-import end to end: the built program in a folder of its own, on pictures that
// libvips writes in every kind it reads, its MAG files read back with the project's decoder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/version.h"
#include "support/import_pictures.h"

namespace veldrin::test {
namespace {

using Channels = std::vector<std::uint8_t>;

// Reads the file as raw bytes. Unsigned elements let the layout test compare with values such as
// 0x1A and shift them without a sign getting in the way. A file that cannot be opened gives an
// empty vector, not an error, so callers check the size before they index.
std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// 200 colours in blocks of 2 x 2, each channel apart: fewer than 256, so exact.
Picture fewColours(int width, int height) {
  // The first channel is n itself, so two different n can never give the same colour. For x = 5, y
  // = 3, n is 2 * 7 + 1 * 13 = 27 and the pixel is 27, 228, 81.
  return makePicture(width, height, 3, [](int x, int y) {
    const int n = (x / 2 * 7 + y / 2 * 13) % 200;
    return Channels{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n),
                    static_cast<std::uint8_t>(n * 3 % 256)};
  });
}

// 16 colours whose channels are levels x 17.
Picture sixteenLevels(int width, int height) {
  // As 7 is odd, n * 7 % 16 takes each of the 16 levels once. For n = 5 the pixel is 85, 170, 51,
  // with the last from 35 % 16 = 3. Every channel is a multiple of 17, so a 16-colour palette can
  // hold the picture without rounding.
  return makePicture(width, height, 3, [](int x, int y) {
    const int n = (x / 3 + y) % 16;
    return Channels{static_cast<std::uint8_t>(17 * n), static_cast<std::uint8_t>(17 * (15 - n)),
                    static_cast<std::uint8_t>(17 * (n * 7 % 16))};
  });
}

// A smooth picture with noise: every pixel its own colour, as in a photograph.
Picture photoLike(int width, int height) {
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so the
  // thresholds of the tests meet the same noise on every run.
  std::mt19937 random(7);
  return makePicture(width, height, 3, [&](int x, int y) {
    // Adds noise from -4 to 4. The remainder becomes an int before 4 is taken away, as an unsigned
    // value would wrap below zero. The clamp is needed at the dark edge: without it, 0 - 4 would
    // turn into 252 in a byte.
    const auto noisy = [&](int v) {
      return static_cast<std::uint8_t>(std::clamp(v + static_cast<int>(random() % 9) - 4, 0, 255));
    };
    // The braces fix the order of evaluation from left to right, so the three draws always go to
    // the same channels. Red rises with x, green with y and blue along the diagonal, from 64 to at
    // most 190 before the noise.
    return Channels{noisy(x * 255 / width), noisy(y * 255 / height),
                    noisy((x + y) * 127 / (width + height) + 64)};
  });
}

SaveOptions sixteenBits() {
  SaveOptions options;
  options.sixteenBits = true;
  return options;
}

// GoogleTest builds a new fixture for each test, so no test sees another's files. The program is
// given bare names and works in the scratch folder, while the test process reaches the same files
// through path(). Cases within one test share the folder, and what one leaves behind is there for
// the next.
class ImportProgram : public ::testing::Test {
 protected:
  ScratchDirectory folder;
  std::string path(const std::string& name) const { return folder.pathOf(name); }
  // The default environment is built anew at each call. Tests whose result depends on the locale
  // or on USER pass their own.
  ProgramOutcome run(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment = programEnvironment()) const {
    return runImportProgram(arguments, folder.path(), environment);
  }
};

// Each kind of file is written from the same picture, converted and decoded, and the pixels must
// be equal, not merely close. This holds only while the picture has no more colours than the
// palette has entries and the saved form loses nothing, so a lossy format cannot join the table.
TEST_F(ImportProgram, EveryInputKindComesBackExactlyWhenItHasFewColours) {
  const Picture picture = fewColours(37, 21);
  Picture opaque = picture;
  struct Case {
    const char* file;
    SaveOptions options;
  };
  const Case cases[] = {
      {"rgb.png", {}},
      {"rgb16.png", sixteenBits()},
      {"palette.png[palette,dither=0]", {}},
      {"plain.tif", {}},
      {"deflate.tif[compression=deflate]", {}},
      {"lzw16.tif[compression=lzw]", sixteenBits()},
      {"lossless.webp[lossless]", {}},
      {"plain.ppm", {}},
      {"picture.bmp", {}},
      {"picture.gif", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The part in brackets holds save options for libvips and does not become part of the file's
    // name. "palette.png[palette,dither=0]" is saved as palette.png, which is the name the program
    // gets, and its output is palette.mag. Without a bracket find() gives npos, and substr() then
    // keeps the whole name.
    std::string file = c.file;
    const std::string name = file.substr(0, file.find('['));
    // The stem is what the program names its output after when none is given. plain.tif and
    // plain.ppm share one, so the later of the two runs writes over the earlier plain.mag.
    const std::string stem = name.substr(0, name.find('.'));
    savePicture(picture, path(file), c.options);
    // GIF and palette PNG keep at most 256 colours, which these 200 are: exact all the same.
    const ProgramOutcome outcome = run({name});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    // The size is read from the disk after the run, so the message is held against the file as it
    // really is, not against a number fixed here.
    const auto size = std::filesystem::file_size(path(stem + ".mag"));
    EXPECT_EQ(outcome.output, "wrote '" + stem + ".mag' (37 x 21 pixels, 256 colours, " +
                                  std::to_string(size) + " bytes)\n");
    const DecodedMag mag = decodeMagFile(path(stem + ".mag"));
    // The number is the size of the palette, not of the colours in use: 200 colours still give
    // 256.
    EXPECT_EQ(mag.colours, 256);
    EXPECT_EQ(rgbOf(mag).pixels, picture.pixels);
  }
}

TEST_F(ImportProgram, GreyTiffsOfEveryDepthAndPhotometricComeBackExactly) {
  // Black and white, so that 1, 2 and 4 bits a pixel hold the picture exactly.
  const Picture picture = makePicture(30, 9, 1, [](int x, int y) {
    // Runs of three pixels alternate and shift with each row. A row of 30 pixels takes 30 bits at
    // 1 bit a pixel and 60 at 2 bits, neither a whole number of bytes, so a reader that mishandles
    // the padding at the end of a row would shift the rows below.
    return Channels{static_cast<std::uint8_t>((x / 3 + y) % 2 == 0 ? 0 : 255)};
  });
  // With miniswhite the stored 0 means white. A reader that ignored it would return the negative,
  // which the comparison of each pixel shows at once, as the picture is pure black and white.
  const char* const files[] = {"one.tif[bitdepth=1]", "two.tif[bitdepth=2]",
                               "four.tif[bitdepth=4,compression=packbits]", "white.tif[miniswhite]",
                               "grey16.tif"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string name = std::string(file).substr(0, std::string(file).find('['));
    SaveOptions options;
    options.sixteenBits = name == "grey16.tif";
    savePicture(picture, path(file), options);
    const ProgramOutcome outcome = run({name, "out.mag"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const Picture shown = rgbOf(decodeMagFile(path("out.mag")));
    // One grey byte in must become three equal bytes out. The size is checked first because the
    // loop reads bytes 3 * i to 3 * i + 2 of the result for every pixel i of the source.
    ASSERT_EQ(shown.pixels.size(), picture.pixels.size() * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
      // The parentheses matter: Channels(3, v) is three copies of v, while Channels{3, v} would be
      // the two bytes 3 and v.
      ASSERT_EQ(Channels(shown.pixels.begin() + 3 * i, shown.pixels.begin() + 3 * i + 3),
                Channels(3, picture.pixels[i]))
          << i;
    }
  }
}

TEST_F(ImportProgram, GreyTransparentAndCmykPicturesBecomeRgb) {
  // Grey with alpha: the left half transparent, laid on the background colour.
  const Picture greyAlpha = makePicture(16, 4, 2, [](int x, int) {
    // The transparent half has greys of its own, 0 to 112. They must not show through, so a
    // converter that merely dropped the alpha channel would fail on them.
    return Channels{static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(x < 8 ? 0 : 255)};
  });
  savePicture(greyAlpha, path("grey.png"));
  ProgramOutcome outcome = run({"--background", "ff8000", "grey.png"});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  Picture shown = rgbOf(decodeMagFile(path("grey.mag")));
  // All rows are alike, so one row, the last, is enough. Pixel 3 must be the background 255, 128,
  // 0, and pixel 10, being opaque, must keep its grey as 160, 160, 160.
  for (int x = 0; x < 16; ++x) {
    SCOPED_TRACE(x);
    const Channels want =
        x < 8 ? Channels{255, 128, 0} : Channels(3, static_cast<std::uint8_t>(x * 16));
    EXPECT_EQ(Channels(shown.at(x, 3), shown.at(x, 3) + 3), want);
  }

  // CMYK: no ink is white, full black ink is dark.
  const Picture cmyk = makePicture(32, 8, 4, [](int x, int) {
    return Channels{0, 0, 0, static_cast<std::uint8_t>(x < 16 ? 0 : 255)};
  });
  SaveOptions inks;
  inks.cmyk = true;
  savePicture(cmyk, path("cmyk.jpg[Q=100]"), inks);
  outcome = run({"cmyk.jpg"});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  shown = rgbOf(decodeMagFile(path("cmyk.mag")));
  // JPEG and the conversion from inks both change values, so only bounds are checked. Columns 2
  // and 29 lie well away from the edge at 16, where the compression could blur the two halves
  // together.
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_GT(shown.at(2, 4)[channel], 230);
    EXPECT_LT(shown.at(29, 4)[channel], 70);
  }
}

TEST_F(ImportProgram, APhotographLooksLikeItselfAtBothDepths) {
  const Picture picture = photoLike(160, 100);
  savePicture(picture, path("photo.jpg[Q=95]"));
  // The reference is the JPEG read back, not the picture it was made from. The loss of the JPEG
  // itself then does not count against the conversion being measured.
  const Picture loaded = loadRgb(path("photo.jpg"));
  struct Case {
    const char* colours;
    double least;
  };
  // The least value is a signal-to-noise ratio in decibels. Sixteen colours cannot come as near to
  // a photograph as 256, so their bound is 10 lower.
  for (const Case& c : {Case{"256", 30.0}, Case{"16", 20.0}}) {
    SCOPED_TRACE(c.colours);
    const ProgramOutcome outcome = run({"--colours", c.colours, "photo.jpg", "out.mag"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const DecodedMag mag = decodeMagFile(path("out.mag"));
    EXPECT_EQ(mag.colours, std::stoi(c.colours));
    EXPECT_GT(psnr(rgbOf(mag), loaded), c.least);
    std::set<int> used(mag.pixels.begin(), mag.pixels.end());
    // More than three quarters of the palette must be in use: at least 193 of 256 entries, or 13
    // of 16. This catches a palette with wasted entries that might still pass the ratio above.
    EXPECT_GT(used.size(), static_cast<std::size_t>(std::stoi(c.colours) * 3 / 4));
  }
}

TEST_F(ImportProgram, SixteenColourPicturesOfLevelsComeBackExactlyWithLevelPalettes) {
  const Picture picture = sixteenLevels(45, 17);
  savePicture(picture, path("levels.png"));
  // Here the option and its value are one argument joined by an equals sign, while the run further
  // down passes them as two. Both spellings are thus covered.
  ProgramOutcome outcome = run({"--colours=16", "levels.png"});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_NE(outcome.output.find("(45 x 17 pixels, 16 colours, "), std::string::npos);
  const DecodedMag mag = decodeMagFile(path("levels.mag"));
  EXPECT_EQ(mag.colours, 16);
  EXPECT_EQ(rgbOf(mag).pixels, picture.pixels);

  // A photograph at 16 colours: dithered, and still on a palette of levels x 17.
  savePicture(photoLike(64, 40), path("photo.png"));
  outcome = run({"--colours", "16", "photo.png"});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  const DecodedMag photo = decodeMagFile(path("photo.mag"));
  // A level n of 0 to 15 stands for the channel value 17 * n, so each channel of a palette entry
  // must divide by 17 without remainder, whatever colours the photograph had.
  for (int i = 0; i < 16; ++i) {
    for (const std::uint8_t channel : photo.palette[i]) EXPECT_EQ(channel % 17, 0) << i;
  }
  for (const std::uint8_t index : photo.pixels) ASSERT_LT(index, 16);
}

TEST_F(ImportProgram, FewColoursOffTheLevelsAreRoundedUnlessTwoWouldMeet) {
  struct Case {
    const char* what;
    std::uint8_t left, right;  // the grey of each half
  };
  // 16 and 200 lie nearest 17 and 204: flat, undithered. 10 and 20 both lie nearest 17:
  // dithered between levels, so that each half keeps its own brightness.
  for (const Case c : {Case{"apart", 16, 200}, Case{"meeting", 10, 20}}) {
    SCOPED_TRACE(c.what);
    const Picture picture =
        makePicture(64, 16, 3, [&](int x, int) { return Channels(3, x < 32 ? c.left : c.right); });
    savePicture(picture, path("two.png"));
    const ProgramOutcome outcome = run({"--colours", "16", "two.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const Picture shown = rgbOf(decodeMagFile(path("two.mag")));
    double sums[2] = {0, 0};
    std::set<int> values[2];
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 64; ++x) {
        // x / 32 is 0 for the left half and 1 for the right. The sums give the mean brightness of
        // each half, and the sets show whether a half is flat, as one stray dithered pixel adds a
        // second value.
        sums[x / 32] += shown.at(x, y)[0];
        values[x / 32].insert(shown.at(x, y)[0]);
      }
    }
    if (c.left == 16) {
      EXPECT_EQ(values[0], std::set<int>{17});
      EXPECT_EQ(values[1], std::set<int>{204});
    } else {
      // Each half has 32 * 16 = 512 pixels. If the left half were flat at 17, its mean would be 7
      // away from 10 and fail. Dithering between 0 and 17 reaches 10 with about 59 in 100 pixels
      // at 17.
      EXPECT_NEAR(sums[0] / (32 * 16), c.left, 3.0);
      EXPECT_NEAR(sums[1] / (32 * 16), c.right, 3.0);
    }
  }
}

// The 16-colour layout byte by byte, apart from the decoder: 8 colours met in order get the
// indices 0 to 7, so the stored units of a line of them are 0x01 0x23 0x45 0x67.
TEST_F(ImportProgram, WritesTheSixteenColourLayout) {
  // Eight colours repeat along the line, so pixels 8 to 12 use indices 0 to 4 again. The width of
  // 13 is not a multiple of 8, which makes the line need padding.
  const Picture picture = makePicture(13, 1, 3, [](int x, int) {
    const int n = x % 8;
    return Channels{static_cast<std::uint8_t>(17 * n), static_cast<std::uint8_t>(17 * (15 - n)),
                    static_cast<std::uint8_t>(17 * (n + 8))};
  });
  savePicture(picture, path("line.png"));
  const ProgramOutcome outcome =
      run({"--colours", "16", "--origin", "13,5", "--user", "ab", "line.png"});
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors,
            "veldrin-import: note: the x origin 13 is not a multiple of 8; 8 is used\n");
  const std::vector<unsigned char> file = fileBytes(path("line.mag"));
  // 32 bytes of texts, a header of 32 and a palette of 48 must be there before the fixed offsets
  // below can be read.
  ASSERT_GT(file.size(), 32u + 80u);
  // The 31 bytes are the signature of 8, four more and a space, then the user name filled with
  // spaces to 18. No comment was given, so the end byte 0x1A follows at 31 and the header starts
  // at 32. Each offset below counts on that and would move with a comment.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 31), "MAKI02  ZOLT ab                ");
  EXPECT_EQ(file[31], 0x1A);
  // Both helpers read little-endian numbers at an offset from the header's start. The shift binds
  // tighter than the bitwise or, so the second byte alone is moved up: bytes 0x08 0x00 give 8.
  const auto word16 = [&](std::size_t at) { return file[32 + at] | file[32 + at + 1] << 8; };
  const auto word32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(word16(at) | word16(at + 2) << 16);
  };
  EXPECT_EQ(file[32 + 3], 0x00);  // the 16-colour screen mode
  EXPECT_EQ(word16(4), 8);        // xStart: 13 rounded down to a multiple of 8
  // The y origin is kept as given; the rounding to a multiple of 8 concerns x alone. With one row,
  // the last line is also 5, since 5 + 1 - 1 = 5.
  EXPECT_EQ(word16(6), 5);
  EXPECT_EQ(word16(8), 8 + 13 - 1);  // xEnd from the width in pixels
  EXPECT_EQ(word16(10), 5);
  EXPECT_EQ(word32(12), 80u);    // flag A after the header and a palette of 48 bytes
  for (int i = 0; i < 8; ++i) {  // green, red, blue
    SCOPED_TRACE(i);
    // The palette begins 32 bytes into the header's part, so entry i is at 64 + 3 * i of the file.
    // Entry 3, for instance, must hold 204, 51, 187 as green, red and blue.
    const std::size_t entry = 32 + 32 + 3 * static_cast<std::size_t>(i);
    EXPECT_EQ(file[entry], 17 * (15 - i));
    EXPECT_EQ(file[entry + 1], 17 * i);
    EXPECT_EQ(file[entry + 2], 17 * (i + 8));
  }
  // One line of 16 pixels (13 and the padding): 2 flag bytes, one flag A byte and its pad.
  EXPECT_EQ(word32(16), 82u);
  const std::uint32_t pixelAt = word32(24);
  const std::uint32_t pixelSize = word32(28);
  // The pixel data is the last part, so its offset and size must reach exactly to the end of the
  // file. The extra 32 is there because offsets count from the header, not from the file's first
  // byte.
  ASSERT_EQ(file.size(), 32 + pixelAt + pixelSize);
  const std::vector<unsigned char> stored(file.begin() + 32 + pixelAt, file.end());
  // Units 0x01 0x23, 0x45 0x67 and then 0x01 0x23 0x45 0x00: padded with index 0. Copies of
  // the first unit may take the place of the third's.
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(std::vector<unsigned char>(stored.begin(), stored.begin() + 4),
            (std::vector<unsigned char>{0x01, 0x23, 0x45, 0x67}));
  // The decoder must come back to 13 columns although the line is stored as 16: the padding and
  // the rounded origin may not widen the picture.
  const DecodedMag mag = decodeMagFile(path("line.mag"));
  EXPECT_EQ(mag.width, 13);
  EXPECT_EQ(rgbOf(mag).pixels, picture.pixels);
}

TEST_F(ImportProgram, ShrinksToFitButNeverEnlarges) {
  struct Case {
    int width, height;
    const char* fit;
    const char* size;
    const char* note;
  };
  // The smaller of the two scales decides, and a scale above 1 is not applied: 400 x 300 into 100
  // x 100 is a quarter, 100 x 75. In the last case the height follows from the original 100 rows,
  // 100 * 2048 / 4200 = 48.8, so 49. Scaling the rounded 71 again would give 48.5 at most and end
  // at 48.
  const Case cases[] = {
      {400, 300, "100x100", "100 x 75", ""},
      {300, 400, "640x400", "300 x 400", ""},
      {50, 40, "640x400", "50 x 40", ""},
      {151, 100, "100x100", "100 x 66", ""},  // 100 / 151 x 151 rounds above 100
      {2100, 10, nullptr, "2048 x 10",
       "veldrin-import: note: 'wide.png' is 2100 x 10 pixels; shrunk to fit 2048 x 65535, the "
       "largest a MAG file of it holds\n"},
      {4200, 100, "3000x3000", "2048 x 49",
       "veldrin-import: note: 'wide.png' is 3000 x 71 pixels after --fit; shrunk to fit 2048 x "
       "65535, the largest a MAG file of it holds\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    savePicture(photoLike(c.width, c.height), path("wide.png"));
    std::vector<std::string> arguments{"wide.png"};
    // A null fit means the option is left out, which tests the limit of the format alone. The
    // option goes in front of the file name.
    if (c.fit) arguments.insert(arguments.begin(), {"--fit", c.fit});
    const ProgramOutcome outcome = run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, c.note);
    EXPECT_NE(outcome.output.find(std::string("(") + c.size + " pixels"), std::string::npos)
        << outcome.output;
  }
}

TEST_F(ImportProgram, TurnsAPictureUprightByItsExifOrientation) {
  // Orientation 6: the stored picture is turned 90 degrees clockwise to be shown. The
  // large one is shrunk by the JPEG decoder itself first, which must keep the orientation.
  struct Case {
    int width, height;
    std::vector<std::string> options;
    int shownWidth, shownHeight;
  };
  // --fit applies to the picture as it is shown. The large one is 800 x 1600 once upright, so it
  // becomes 50 x 100; fitting the stored shape first would lead to other sides.
  const Case cases[] = {{40, 20, {}, 20, 40}, {1600, 800, {"--fit", "100x100"}, 50, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The left half is black and the right one white. A clockwise turn brings the left edge to the
    // top, so a turn the wrong way would swap the two and not pass unnoticed.
    const int half = c.width / 2;
    const Picture picture = makePicture(c.width, c.height, 3, [&](int x, int) {
      return Channels(3, static_cast<std::uint8_t>(x < half ? 0 : 255));
    });
    SaveOptions turned;
    turned.orientation = 6;
    savePicture(picture, path("turned.jpg[Q=100]"), turned);
    std::vector<std::string> arguments = c.options;
    arguments.push_back("turned.jpg");
    const ProgramOutcome outcome = run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    const Picture shown = rgbOf(decodeMagFile(path("turned.mag")));
    ASSERT_EQ(shown.width, c.shownWidth);
    ASSERT_EQ(shown.height, c.shownHeight);
    // The left half of the stored picture is now on top.
    EXPECT_LT(shown.at(c.shownWidth / 2, c.shownHeight / 8)[0], 40);
    // The samples lie an eighth from the top and from the bottom, far from the edge in the middle:
    // rows 5 and 35 of 40. The bounds leave room for what JPEG and shrinking change.
    EXPECT_GT(shown.at(c.shownWidth / 2, c.shownHeight * 7 / 8)[0], 215);
  }
}

TEST_F(ImportProgram, WritesATiffThatVeldrinAccepts) {
  // An even width, an odd one, and a single column, for which the note says "pixel" and the added
  // column is a copy of the only one.
  for (const int width : {36, 37, 1}) {
    SCOPED_TRACE(width);
    const Picture picture = fewColours(width, 9);
    savePicture(picture, path("pic.png"));
    ProgramOutcome outcome = run({"--tiff", "pic.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // An odd width goes up by one: 37 becomes 38 and 1 becomes 2, while 36 stays.
    const int written = width + width % 2;
    EXPECT_EQ(outcome.output,
              "wrote 'pic.tif' (" + std::to_string(written) + " x 9 pixels, 256 colours, " +
                  std::to_string(std::filesystem::file_size(path("pic.tif"))) + " bytes)\n");
    EXPECT_EQ(outcome.errors,
              width % 2 == 0 ? ""
                             : "veldrin-import: note: the picture is " + std::to_string(width) +
                                   (width == 1 ? " pixel" : " pixels") +
                                   " wide; the TIFF file has one more column, a copy of the last, "
                                   "as veldrin needs an even width\n");
    // The TIFF goes through the real veldrin binary, so its acceptance is tested by use and not by
    // looking at tags. Its MAG file is then compared with the source picture.
    outcome = runExecutable(VELDRIN_BINARY, {"pic.tif"}, {"USER=tester"}, folder.path());
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const Picture shown = rgbOf(decodeMagFile(path("pic.mag")));
    ASSERT_EQ(shown.width, written);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < written; ++x) {
        // min() sends the added column back to the last real one. At width 37, column 37 is
        // compared with column 36 of the source.
        ASSERT_EQ(Channels(shown.at(x, y), shown.at(x, y) + 3),
                  Channels(picture.at(std::min(x, width - 1), y),
                           picture.at(std::min(x, width - 1), y) + 3))
            << x << "," << y;
      }
    }
    // The next width writes the same names. With the old file gone, the next decoding can only see
    // what that run wrote.
    std::filesystem::remove(path("pic.mag"));
  }
}

TEST_F(ImportProgram, PutsTheUserNameAndCommentInShiftJis) {
  savePicture(fewColours(8, 2), path("pic.png"));
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string field;  // the 18 bytes after the signature
    std::string comment;
    std::string errors;
  };
  // The environment is part of each case because it decides how the argument bytes are read: the
  // locale C.UTF-8 leads to conversion, and C passes them through. In the last case 17 letters and
  // a character of two bytes make 19. Cutting at 18 would split that character, so 17 bytes stay
  // and a space fills the field.
  const Case cases[] = {
      {"the user name from USER",
       {"pic.png"},
       programEnvironment("C", "alice"),
       "alice             ",
       "",
       ""},
      {"the first word of USER",
       {"pic.png"},
       programEnvironment("C", "bob smith"),
       "bob               ",
       "",
       ""},
      {"no USER", {"pic.png"}, programEnvironment("C", ""), ">\x93\xe4<              ", "", ""},
      {"UTF-8 to Shift_JIS",
       {"--user", "\xe7\x94\xb0\xe4\xb8\xad", "--comment",
        "\xe5\xa4\x95\xe7\x84\xbc\xe3\x81\x91 1"},
       programEnvironment("C.UTF-8"),
       "\x93\x63\x92\x86              ",
       "\x97\x5b\x8f\xc4\x82\xaf 1",
       ""},
      {"bytes as they are outside UTF-8",
       {"--user", "\xe7\x94\xb0"},
       programEnvironment("C"),
       "\xe7\x94\xb0               ",
       "",
       ""},
      {"a long name cut between characters",
       {"--user", "abcdefghijklmnopq\xe7\x94\xb0"},
       programEnvironment("C.UTF-8"),
       "abcdefghijklmnopq ",
       "",
       "veldrin-import: note: the user name has 19 bytes in Shift_JIS; its first 17 fill the "
       "18-byte field\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = c.arguments;
    // Cases that list only options get the picture's name added at the end. Those that already end
    // in it are left alone, as a second name would be taken for the output.
    if (arguments.back() != "pic.png") arguments.push_back("pic.png");
    const ProgramOutcome outcome = run(arguments, c.environment);
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, c.errors);
    const DecodedMag mag = decodeMagFile(path("pic.mag"));
    // The field is compared with its padding, so a name that is too short must be filled with
    // spaces to the full 18 bytes.
    EXPECT_EQ(mag.userName, c.field);
    EXPECT_EQ(mag.comment, c.comment);
  }
}

TEST_F(ImportProgram, RefusesWrongArguments) {
  // A readable picture is in place, so where a case names it, the arguments are the only reason to
  // refuse.
  savePicture(fewColours(8, 2), path("pic.png"));
  struct Case {
    std::vector<std::string> arguments;
    const char* text;
  };
  const Case cases[] = {
      {{}, "no INPUT picture given"},
      {{"--colours", "8", "pic.png"}, "--colours takes 256 or 16, not '8'"},
      {{"pic.png", "--colours"}, "--colours needs a value"},
      {{"--fit", "640", "pic.png"},
       "--fit takes WIDTHxHEIGHT in pixels, such as 640x400, not '640'"},
      {{"--fit", "0x400", "pic.png"},
       "--fit takes WIDTHxHEIGHT in pixels, such as 640x400, not '0x400'"},
      {{"--dither", "1.5", "pic.png"}, "--dither takes a level from 0 to 1, not '1.5'"},
      {{"--background", "fff", "pic.png"},
       "--background takes a colour as RRGGBB, #RRGGBB, #RGB or a name such as white, not "
       "'fff'"},
      {{"--background", "#ff00", "pic.png"},
       "--background takes a colour as RRGGBB, #RRGGBB, #RGB or a name such as white, not "
       "'#ff00'"},
      {{"--background", "grey", "pic.png"},
       "--background takes a colour as RRGGBB, #RRGGBB, #RGB or a name such as white, not "
       "'grey'"},
      {{"--max-pixels", "0", "pic.png"}, "--max-pixels takes a number of pixels above 0, not '0'"},
      {{"--page", "-1", "pic.png"}, "--page takes a page number, 0 for the first, not '-1'"},
      {{"--tiff", "--frobnicate=3", "pic.png"}, "unknown option '--frobnicate=3'"},
      {{"pic.png", "-d"}, "--out-dir needs a value"},
      {{"-d", "out", "-", "pic.png"},
       "standard input ('-') does not go with -d: its output would have no name"},
      {{"--origin", "4", "pic.png"},
       "--origin takes X,Y, two whole numbers from -32768 to 32767, not '4'"},
      {{"--origin", "0,32768", "pic.png"},
       "--origin takes X,Y, two whole numbers from -32768 to 32767, not '0,32768'"},
      {{"-x", "pic.png"}, "unknown option '-x'"},
      {{"pic.png", "a.mag", "b.mag"},
       "too many file names: 'b.mag'; to convert several pictures into a folder, use -d DIR"},
      {{"--comment", "a\x1a", "pic.png"},
       "the comment holds the byte 0x1A, which ends the MAG file's texts"},
      {{"--user", "\xe2\x82\xac", "pic.png"},
       "the user name '\xe2\x82\xac' holds a character that Shift_JIS (code page 932) does not "
       "have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The UTF-8 locale is needed for the last case. In the plain C locale the user name would be
    // passed on as bytes, and no character would be looked up.
    const ProgramOutcome outcome = run(c.arguments, programEnvironment("C.UTF-8"));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, wrongArgumentErrors("veldrin-import", c.text));
    // The folder must hold the picture and nothing else after every case: wrong arguments are
    // refused before an output is created.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pic.png"});
  }
  const ProgramOutcome help = run({"pic.png", "--help"});
  EXPECT_EQ(help.status, 0);
  // rfind() with position 0 can match only at the very start, so this is a test for a prefix. The
  // text after it may change without breaking the test.
  EXPECT_EQ(help.output.rfind("usage: veldrin-import [options] INPUT [OUTPUT]\n", 0), 0u);
  EXPECT_EQ(help.errors, "");
  const ProgramOutcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind(std::string("veldrin-import ") + kVersion + " (libvips ", 0), 0u);
}

TEST_F(ImportProgram, RefusesInputsItCannotReadAndLeavesEveryFileAlone) {
  folder.write("notes.txt", "This is no picture.\n");
  // The name is the one notes.txt would give its output, and the text starts with the signature of
  // a MAG file. It thus stands both for an older output that a failed run must keep and for an
  // input that must not be overwritten by its own result.
  folder.write("notes.mag", "MAKI02  an older file");
  std::filesystem::create_directory(path("sub"));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string start;  // the message begins so; libvips's own words follow
  };
  // Status 4 means that the content is no picture, and status 3 that a file cannot be used.
  // "./notes.txt" shows that the input is recognised under another spelling, and the case with
  // --force that this option does not lift the refusal.
  const Case cases[] = {
      {{"notes.txt"}, 4, "veldrin-import: 'notes.txt' is not a picture that can be read: "},
      {{"missing.png"},
       3,
       "veldrin-import: cannot open 'missing.png': No such file or directory\n"},
      {{"sub"},
       3,
       "veldrin-import: cannot read 'sub': it is a folder; veldrin-import reads regular files and "
       "- (standard input)\n"},
      {{"notes.txt", "notes.txt"},
       3,
       "veldrin-import: 'notes.txt' is the input file itself; name another output\n"},
      {{"notes.mag"},
       3,
       "veldrin-import: 'notes.mag' is the input file itself; name another output\n"},
      {{"--force", "notes.mag"},
       3,
       "veldrin-import: 'notes.mag' is the input file itself; name another output\n"},
      {{"notes.txt", "./notes.txt"},
       3,
       "veldrin-import: './notes.txt' is the input file itself; name another output\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ProgramOutcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors.substr(0, c.start.size()), c.start);
    // The first line break must be the last character, so what libvips adds to the message may not
    // spread over further lines.
    EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << "one line";
    EXPECT_EQ(folder.read("notes.txt"), "This is no picture.\n");
    EXPECT_EQ(folder.read("notes.mag"), "MAKI02  an older file");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"notes.mag", "notes.txt", "sub"}));
  }
}

TEST_F(ImportProgram, WritesTheOutputWholeOrNotAtAll) {
  savePicture(fewColours(64, 64), path("pic.png"));
  // An output in a missing folder, one that is a folder and a pipe without a reader (which
  // is never waited for): status 3 before any work, nothing left behind, and the pipe still
  // a pipe.
  std::filesystem::create_directory(path("taken.mag"));
  // Opening a pipe for writing without waiting fails when nobody reads it, which is where "No such
  // device or address" comes from. A plain blocking open would hang the test here.
  ASSERT_EQ(::mkfifo(path("pipe.mag").c_str(), 0600), 0);
  struct Case {
    const char* output;
    const char* message;
  };
  const Case cases[] = {
      {"missing/pic.mag", "cannot create 'missing/pic.mag': No such file or directory"},
      {"taken.mag", "'taken.mag' is a folder; name a file for the output"},
      {"pipe.mag", "cannot create 'pipe.mag': No such device or address"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const ProgramOutcome outcome = run({"pic.png", c.output});
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.errors, std::string("veldrin-import: ") + c.message + "\n");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"pic.png", "pipe.mag", "taken.mag"}));
  }
  // Checks the kind of the file and not just its name: putting a regular file in the pipe's place
  // would leave the list of entries unchanged.
  EXPECT_TRUE(std::filesystem::is_fifo(path("pipe.mag")));
  std::filesystem::remove(path("pipe.mag"));
  // Through a link, the file it leads to is replaced and the link stays.
  folder.write("target.mag", "MAKI02  old");
  // The link holds a relative name, which is resolved from the folder the link is in.
  std::filesystem::create_symlink("target.mag", path("link.mag"));
  const ProgramOutcome linked = run({"pic.png", "link.mag"});
  ASSERT_EQ(linked.status, 0) << linked.errors;
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.mag")));
  EXPECT_EQ(decodeMagFile(path("target.mag")).width, 64);
  std::filesystem::remove(path("link.mag"));
  std::filesystem::remove(path("target.mag"));
  // A file too large for the limit on file sizes (the signal ignored, so the write fails):
  // the old output stays as it was.
  folder.write("pic.mag", "MAKI02  old");
  // An ignored signal stays ignored across exec, so the program gets a failed write instead of
  // being ended by the signal. The argument after the script becomes $0 and the rest "$@", which
  // is how the shell turns into the program with its own arguments.
  const ProgramOutcome outcome = runExecutable(
      "/bin/sh",
      {"-c", "trap '' XFSZ && ulimit -f 2 && exec \"$0\" \"$@\"", VELDRIN_IMPORT_BINARY, "pic.png"},
      programEnvironment(), folder.path());
  EXPECT_EQ(outcome.status, 1) << outcome.errors;
  EXPECT_EQ(outcome.errors.rfind("veldrin-import: cannot write 'pic.mag': File too large\n", 0), 0u)
      << outcome.errors;
  EXPECT_EQ(folder.read("pic.mag"), "MAKI02  old");
  // No partly written file may be left beside the old output. The link, its target and the pipe
  // were removed above so that this list stays exact.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"pic.mag", "pic.png", "taken.mag"}));
}

}  // namespace
}  // namespace veldrin::test
