// veldrin-preview --tiff end to end: the TIFF file that veldrin, given the options the
// program prints, converts back to the very bytes of the MAG file veldrin wrote; and the
// output rules for the TIFF file.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <random>
#include <regex>

#include "support/hand_made_mag.h"
#include "support/libtiff_writer.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

using test::kPreview;

// A TIFF file as libtiff reads it: the size, the Software tag and the indices.
struct LibtiffRead {
  // True only once the file opened, has 8 bits per sample and a palette, and every row was read.
  bool ok = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string software;
  std::vector<std::uint8_t> pixels;
};

// Reads the tags first and the rows only if they describe 8-bit palette data, since the buffer
// holds one byte per pixel. On a file that does not open, the result keeps its defaults, with ok
// false.
LibtiffRead readWithLibtiff(const std::string& path) {
  LibtiffRead read;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return read;
  std::uint16_t bits = 0;
  std::uint16_t photometric = 0;
  char* software = nullptr;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &read.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &read.height);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  // libtiff owns the text behind this pointer, so it is copied before TIFFClose.
  if (TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software) == 1) read.software = software;
  read.pixels.resize(std::size_t{read.width} * read.height);
  read.ok = bits == 8 && photometric == PHOTOMETRIC_PALETTE;
  for (std::uint32_t y = 0; read.ok && y < read.height; ++y) {
    read.ok = TIFFReadScanline(tiff, read.pixels.data() + std::size_t{y} * read.width, y) == 1;
  }
  TIFFClose(tiff);
  return read;
}

// A UTF-8 locale: veldrin turns the printed texts back into Shift_JIS.
const std::vector<std::string> kEnvironment = {"USER=tester", "LANG=C.UTF-8"};

// How veldrin was run on the TIFF file the first time.
struct Conversion {
  // Handed over as separate arguments, with no shell in between, so these need no quoting.
  std::vector<std::string> options;
  std::string printed;  // what veldrin-preview prints after "for veldrin "
};

// The printed form has a fixed order, -o, -u, -c, whatever order the options were given in, and is
// quoted for a shell: it's becomes 'it'\''s', where the quote closes, an escaped quote follows and
// the quote opens again. Rounding takes x from 32767 to 32764 and from 7 to 4, while -4 stays.
const Conversion kConversions[] = {
    {{"-uALICE", "-cSunset", "-o8,4"}, "-o8,4 -uALICE -cSunset"},
    {{"-u山田", "-cコメント", "-o-4,-1"}, "-o-4,-1 -u'山田' -c'コメント'"},
    // veldrin sets x to a multiple of 4 and cuts the name at 18 bytes; the printed options
    // are what it made.
    {{"-uit's", "-c$HOME;*", "-o32767,-32768"}, "-o32764,-32768 -u'it'\\''s' -c'$HOME;*'"},
    {{"-u", "-o0,200"}, "-o0,200 -u"},
    {{"-uAVeryLongNameOfMoreThan18Bytes", "-o7,3"}, "-o4,3 -uAVeryLongNameOfMor"},
};

class PreviewTiff : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no test starts an empty program name.
  void SetUp() override {
    if (kPreview.empty()) GTEST_SKIP() << "built without veldrin-preview";
  }
  ProgramOutcome preview(const std::vector<std::string>& arguments) const {
    return runExecutable(kPreview, arguments, kEnvironment, folder.path());
  }
  ProgramOutcome veldrin(const std::vector<std::string>& arguments) const {
    return runExecutable(VELDRIN_BINARY, arguments, kEnvironment, folder.path());
  }

  // veldrin converts `tiff` with the conversion's options; veldrin-preview --tiff gives a
  // TIFF file; veldrin converts that with the options printed; both MAG files must match.
  void expectRoundTrip(const std::string& tiff, const Conversion& conversion) const {
    // A failed ASSERT leaves only this helper; the calling loop goes on with its next picture.
    std::vector<std::string> first = conversion.options;
    first.insert(first.end(), {tiff, "first.mag"});
    const ProgramOutcome made = veldrin(first);
    ASSERT_EQ(made.status, 0) << made.output;
    const ProgramOutcome back = preview({"--tiff", "first.mag", "back.tif"});
    ASSERT_EQ(back.status, 0) << back.errors;
    // regex_match must cover the whole output, so one extra line leaves the match empty. Groups 1
    // and 2 are the size, group 3 the options. The match points into back.output, which therefore
    // has to outlive it.
    const std::smatch match = [&] {
      std::smatch m;
      std::regex_match(back.output, m,
                       std::regex("wrote 'back.tif' \\((\\d+) x (\\d+) pixels; "
                                  "for veldrin (.*)\\)\n"));
      return m;
    }();
    ASSERT_FALSE(match.empty()) << back.output;
    EXPECT_EQ(match[3].str(), conversion.printed);
    EXPECT_EQ(back.errors, "");
    // The printed options go through a real shell, as they would when pasted, so wrong quoting
    // shows: '$HOME;*' must arrive unexpanded. The argument after the command text becomes $0,
    // which spares quoting the program's path.
    const ProgramOutcome again = runExecutable(
        "/bin/sh", {"-c", "exec \"$0\" " + match[3].str() + " back.tif again.mag", VELDRIN_BINARY},
        kEnvironment, folder.path());
    ASSERT_EQ(again.status, 0) << again.output;
    // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(folder.read("again.mag") == folder.read("first.mag"))
        << "veldrin makes another MAG file of the TIFF file";
    // Without this, a file left from one round could pass for the result of the next.
    for (const char* name : {"first.mag", "back.tif", "again.mag"}) {
      std::filesystem::remove(folder.pathOf(name));
    }
  }

  ScratchDirectory folder;
};

TEST_F(PreviewTiff, VeldrinGivesBackTheMagFileOfEverySample) {
  const std::filesystem::path samples =
      std::filesystem::path(VELDRIN_SOURCE_DIR) / "tests/fixtures/samples/tiff";
  std::size_t converted = 0;
  // Advances only for samples veldrin converts, so these take the five conversions in turn and the
  // sixth starts over with the first. The directory order is unspecified, so a sample's conversion
  // can differ between machines; the trace names the sample.
  std::size_t turn = 0;
  for (const auto& entry : std::filesystem::directory_iterator(samples)) {
    SCOPED_TRACE(entry.path().filename().string());
    // A sample veldrin refuses has no MAG file to give back.
    if (veldrin({entry.path().string(), "probe.mag"}).status != 0) continue;
    std::filesystem::remove(folder.pathOf("probe.mag"));
    expectRoundTrip(entry.path().string(), kConversions[turn++ % std::size(kConversions)]);
    ++converted;
  }
  // Keeps the test from passing when the folder is nearly empty or veldrin refuses most samples:
  // at least 21 must get this far.
  EXPECT_GT(converted, 20u);
}

TEST_F(PreviewTiff, VeldrinGivesBackTheMagFileOfRandomPictures) {
  // The standard fixes mt19937's numbers for a seed, so a failing picture comes back on every run.
  // All pictures draw from this one generator, so changing a shape also changes the pictures after
  // it.
  std::mt19937 random(24);
  struct Shape {
    std::uint32_t width, height;
    unsigned colours;  // noise of this many colours
  };
  // Widths of 4k and 4k+2 (two blank columns in the MAG file), the narrowest and widest.
  const Shape shapes[] = {{64, 40, 256}, {98, 33, 7}, {2, 50, 3}, {2048, 6, 256}, {322, 17, 2}};
  for (const Shape& shape : shapes) {
    // Each shape runs with an ASCII and a Japanese name and comment, on fresh noise each time.
    for (const Conversion& conversion : {kConversions[0], kConversions[1]}) {
      SCOPED_TRACE(testing::Message()
                   << shape.width << " x " << shape.height << " " << conversion.printed);
      test::LibtiffImage image;
      image.width = shape.width;
      image.height = shape.height;
      for (std::uint32_t i = 0; i < shape.width * shape.height; ++i) {
        // The remainder keeps indices below the colour count: 7 colours give 0 to 6.
        image.pixels.push_back(static_cast<unsigned char>(random() % shape.colours));
      }
      // 3 x 256 entries; the cast keeps the low 16 bits of each draw, so entries range over all
      // 16-bit values.
      for (int i = 0; i < 768; ++i) image.colourMap.push_back(static_cast<std::uint16_t>(random()));
      test::writeLibtiffFile(folder.pathOf("random.tif"), image);
      expectRoundTrip("random.tif", conversion);
    }
  }
}

// What veldrin does not take is made so it does, or said.
TEST_F(PreviewTiff, SaysWhatVeldrinCannotTakeBack) {
  // One file brings out both messages: the width is odd, the name holds a blank and the comment a
  // tab. Neither is an error, so the status stays 0, but the output line lacks its "for veldrin"
  // part.
  test::HandMadeMag odd;
  odd.width = 7;
  odd.height = 2;
  odd.pixels.assign(14, 3);
  odd.userName = "two words";
  odd.comment = "a\tb";
  test::writeFileBytes(folder.pathOf("odd.mag"), test::handMadeMagFile(odd));
  const ProgramOutcome run = preview({"--tiff", "odd.mag"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "wrote 'odd.tif' (8 x 2 pixels)\n");
  EXPECT_EQ(run.errors,
            "veldrin-preview: 'odd.mag' is 7 pixels wide; veldrin takes even widths, so the TIFF "
            "file gets one more column of index 0\n"
            "veldrin-preview: no option of veldrin gives back the user name and comment of "
            "'odd.mag': a blank or a control character in it, or bytes without a UTF-8 form\n");
  const LibtiffRead read = readWithLibtiff(folder.pathOf("odd.tif"));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.width, 8u);
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the tag open.
  EXPECT_EQ(read.software.rfind("veldrin-preview ", 0), 0u) << read.software;
  // Each row is seven pixels of index 3 and then the added column of index 0.
  EXPECT_EQ(read.pixels,
            (std::vector<std::uint8_t>{3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3, 3, 3, 3, 0}));
}

TEST_F(PreviewTiff, KeepsToTheOutputRules) {
  test::writeFileBytes(folder.pathOf("pic.mag"), test::oneColourMag(9, test::scrambledPalette()));
  test::LibtiffImage other;
  other.width = 4;
  other.height = 1;
  other.pixels.assign(4, 1);
  // Shares the beginning "veldrin-" with the program's own tag, so a check of that much alone
  // would overwrite this file.
  other.software = "veldrin-import 1.0";
  const std::vector<unsigned char> imported = test::writeWithLibtiff(other);
  test::writeFileBytes(folder.pathOf("imported.tif"), imported);
  const std::string refused =
      "' exists and is not a TIFF file that veldrin-preview wrote; name another output or use "
      "--force\n";
  // For status 0, output is the expected beginning of standard output and standard error must be
  // empty. For other statuses, errors is the expected beginning and standard output must be empty.
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string output;  // "": nothing
    std::string errors;
  };
  // The rows share one folder and depend on their order: the second needs the pic.tif of the
  // first, and the second "out" row needs the out/pic.tif of the one before. Status 3 stands for a
  // refused output file, 2 for options that exclude each other.
  const Case cases[] = {
      {"the default name", {"--tiff", "pic.mag"}, 0, "wrote 'pic.tif' (8 x 2 pixels;", ""},
      {"over its own TIFF file", {"--tiff", "pic.mag"}, 0, "wrote 'pic.tif' (8 x 2 pixels;", ""},
      {"not over veldrin-import's",
       {"--tiff", "pic.mag", "imported.tif"},
       3,
       "",
       "veldrin-preview: 'imported.tif" + refused},
      {"not over its own preview PNG",
       {"--tiff", "pic.mag", "pic.png"},
       3,
       "",
       "veldrin-preview: 'pic.png" + refused},
      {"into a folder",
       {"--tiff", "-d", "out", "pic.mag"},
       0,
       "wrote 'out/pic.tif' (8 x 2 pixels;",
       ""},
      {"into a folder over its own",
       {"-d", "out", "--tiff", "pic.mag"},
       0,
       "wrote 'out/pic.tif' (8 x 2 pixels;",
       ""},
      {"never over the MAG file",
       {"--tiff", "-f", "pic.mag", "pic.mag"},
       3,
       "",
       "veldrin-preview: 'pic.mag' is the input file itself; name another output\n"},
      {"with --rgb",
       {"--tiff", "--rgb", "pic.mag"},
       2,
       "",
       "veldrin-preview: --tiff and --rgb do not go together\n"},
      {"with --aspect",
       {"--aspect", "5:6", "--tiff", "pic.mag"},
       2,
       "",
       "veldrin-preview: --tiff and --aspect do not go together\n"},
  };
  // Has to run before the table, whose PNG row needs an existing pic.png to be refused.
  ASSERT_EQ(runExecutable(kPreview, {"pic.mag"}, {}, folder.path()).status, 0);  // pic.png
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramOutcome run = preview(c.arguments);
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors);
    }
  }
  // A refusal must also leave the file's bytes alone, not just report status 3.
  EXPECT_EQ(test::readFileBytes(folder.pathOf("imported.tif")), imported);
  // Lists the whole folder, so a stray or half-written file from a refused run would show up here.
  EXPECT_EQ(folder.entries(),
            (std::vector<std::string>{"imported.tif", "out", "pic.mag", "pic.png", "pic.tif"}));
  // --force lifts the refusal seen in the table, and the bytes equal pic.tif, so the output's name
  // does not enter the file.
  const ProgramOutcome forced = preview({"--tiff", "--force", "pic.mag", "imported.tif"});
  EXPECT_EQ(forced.status, 0) << forced.errors;
  EXPECT_EQ(test::readFileBytes(folder.pathOf("imported.tif")),
            test::readFileBytes(folder.pathOf("pic.tif")));
}

}  // namespace
}  // namespace veldrin
