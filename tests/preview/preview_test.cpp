/*
 * Calls the preview inside the test process, with string streams in place of the standard ones,
 * and checks its status, both texts and the files it leaves in a scratch folder. Most input is the
 * hand-built one-colour file, used whole, cut short, patched or changed at random. preview() makes
 * the call, and expectDamaged adds the checks that the damage tests share. Loops reuse one folder,
 * so a PNG left by one case could make a later case fail or pass for the wrong reason.
 */
#include "preview/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "core/version.h"
#include "preview/mag_file.h"
#include "support/png_indices.h"
#include "support/png_reading.h"
#include "support/preview_fixtures.h"
#include "support/program_run.h"

namespace veldrin {
namespace {

using test::oneColourMag;
using test::readFileBytes;
using test::writeFileBytes;

// Compared as a prefix, so the help text below this line can change without touching the tests.
const std::string kUsageStart = "usage: veldrin-preview [options] FILE.mag [OUT.png]\n";
const std::string kTryHelp = "veldrin-preview: try 'veldrin-preview --help' for the options\n";

// This index is not 0x1A either, so the pixel bytes cannot stand in for a lost terminator.
constexpr std::uint8_t kColour = 0x55;

// No byte of this palette is 0x1A, the terminator of the signature block, so a file that
// loses its terminator has none at all.
RgbPalette highPalette() {
  RgbPalette palette{};
  for (int i = 0; i < 256; ++i) {
    // The lowest values are 0x80, 0xFF - 0x3F = 0xC0 and 0xC0, so no byte falls below 0x80. Entry
    // 0x55 is (0xD5, 0xEA, 0xD5).
    palette[i] = {static_cast<std::uint8_t>(0x80 | (i & 0x7F)),
                  static_cast<std::uint8_t>(0xFF - (i & 0x3F)),
                  static_cast<std::uint8_t>(0xC0 | (i >> 2))};
  }
  return palette;
}

struct Outcome {
  ExitStatus status;
  std::string out;
  std::string err;
};

Outcome preview(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const ExitStatus status = runPreview(arguments, out, err);
  return {status, out.str(), err.str()};
}

std::string damagedText(const std::string& mag) {
  return "veldrin-preview: '" + mag + "' is damaged or not a MAG file: ";
}

// Stores the low byte first, as the MAG header does: 0xFFFE becomes FE FF. Both bytes must already
// exist, since nothing here grows the file.
void putWord16(std::vector<unsigned char>& file, std::size_t at, std::uint16_t value) {
  file[at] = static_cast<unsigned char>(value & 0xFF);
  file[at + 1] = static_cast<unsigned char>(value >> 8);
}

void putWord32(std::vector<unsigned char>& file, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A damaged MAG file must give status 4 with the decoder's reason, and no PNG file.
void expectDamaged(const ScratchDirectory& folder, const std::vector<unsigned char>& bytes) {
  const std::string mag = folder.pathOf("pic.mag");
  const std::string png = folder.pathOf("pic.png");
  writeFileBytes(mag, bytes);
  const Outcome outcome = preview({mag});
  EXPECT_EQ(outcome.status, ExitStatus::kRefused);
  EXPECT_EQ(outcome.out, "");
  const std::string start = damagedText(mag);
  EXPECT_EQ(outcome.err.substr(0, start.size()), start) << outcome.err;
  // The one extra byte is the newline, so a text that ends right after the colon and space does
  // not pass.
  EXPECT_GT(outcome.err.size(), start.size() + 1) << "the reason is missing";
  EXPECT_EQ(outcome.err.back(), '\n');
  // The folder must hold no pic.png before the call, or this check fails whatever the run does.
  EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(Preview, AnswersItsArgumentsWithUsageHelpAndReadFailures) {
  const ScratchDirectory folder;
  const std::string missing = folder.pathOf("missing.mag");
  struct Case {
    std::vector<std::string> arguments;
    ExitStatus status;
    std::string out;  // the start of standard output
    std::string err;
  };
  // Help wins over a file that does not exist. After '--' a word is a file name even with a dash
  // in front, so '-h' is opened there; that case relies on the working directory having no such
  // file.
  const Case cases[] = {
      {{}, ExitStatus::kParameter, "", "veldrin-preview: no MAG file given\n" + kTryHelp},
      {{"-h"}, ExitStatus::kSuccess, kUsageStart, ""},
      {{"--help", missing}, ExitStatus::kSuccess, kUsageStart, ""},
      {{"--version"},
       ExitStatus::kSuccess,
       std::string("veldrin-preview ") + kVersion + " (libpng ",
       ""},
      {{"a.mag", "b.png", "c"},
       ExitStatus::kParameter,
       "",
       "veldrin-preview: too many file names: 'c'; to preview several MAG files into a folder, "
       "use -d DIR\n" +
           kTryHelp},
      {{"-x", "a.mag"},
       ExitStatus::kParameter,
       "",
       "veldrin-preview: unknown option '-x'\n" + kTryHelp},
      {{"a.mag", "-d"},
       ExitStatus::kParameter,
       "",
       "veldrin-preview: --out-dir needs a value\n" + kTryHelp},
      {{"-d", "out", "-"},
       ExitStatus::kParameter,
       "",
       "veldrin-preview: standard input ('-') does not go with -d: its PNG file would have no "
       "name\n" +
           kTryHelp},
      {{"--"}, ExitStatus::kParameter, "", "veldrin-preview: no MAG file given\n" + kTryHelp},
      {{missing},
       ExitStatus::kOpen,
       "",
       "veldrin-preview: cannot open '" + missing + "': No such file or directory\n"},
      {{"--", "-h"},
       ExitStatus::kOpen,
       "",
       "veldrin-preview: cannot open '-h': No such file or directory\n"},
      {{folder.path(), folder.pathOf("out.png")},
       ExitStatus::kOpen,
       "",
       "veldrin-preview: cannot open '" + folder.path() + "': it is a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Outcome outcome = preview(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out.substr(0, c.out.size()), c.out);
    // An empty prefix matches any text, so a case that expects no output needs this exact check.
    if (c.out.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

TEST(Preview, RefusesAFileTooLargeForAMagFileWithoutReadingIt) {
  const ScratchDirectory folder;
  const std::string huge = folder.pathOf("huge.mag");
  writeFileBytes(huge, oneColourMag(kColour, highPalette()));
  // One byte over the limit is the smallest size to refuse. The first 840 bytes are still a good
  // picture, so the refusal has to come from what follows them.
  std::filesystem::resize_file(huge, kMaxMagFileSize + 1);  // sparse: takes no room
  const Outcome outcome = preview({huge});
  EXPECT_EQ(outcome.status, ExitStatus::kRefused);
  EXPECT_EQ(outcome.err, "veldrin-preview: '" + huge +
                             "' is too large for a MAG file: it holds more than " +
                             std::to_string(kMaxMagFileSize) +
                             " bytes, the most a picture of 2048 x 65535 needs\n");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"huge.mag"});
}

TEST(Preview, WritesTheHandBuiltOneColourFileAsItsPicture) {
  const ScratchDirectory folder;
  const RgbPalette palette = highPalette();
  struct Case {
    const char* mag;
    const char* out;  // nullptr: the default name
    const char* png;
    bool rgb;  // --rgb: 8-bit RGB, else the palette PNG
  };
  // The default name replaces the extension of 'pic.mag' but appends one to 'noext', which has
  // none to replace.
  const Case cases[] = {
      {"pic.mag", nullptr, "pic.png", false},
      {"noext", nullptr, "noext.png", false},
      {"pic.mag", "look.png", "look.png", false},
      {"pic.mag", "look", "look", false},  // the name as given: no extension is added
      {"pic.mag", nullptr, "pic.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mag) + " " + (c.out ? c.out : "(default)") + (c.rgb ? " rgb" : ""));
    const std::string mag = folder.pathOf(c.mag);
    const std::string png = folder.pathOf(c.png);
    writeFileBytes(mag, oneColourMag(kColour, palette));
    std::vector<std::string> arguments{mag};
    if (c.out != nullptr) arguments.push_back(folder.pathOf(c.out));
    if (c.rgb) arguments.insert(arguments.begin(), "--rgb");
    const Outcome outcome = preview(arguments);
    EXPECT_EQ(outcome.status, ExitStatus::kSuccess) << outcome.err;
    EXPECT_EQ(outcome.out, "wrote '" + png + "' (8 x 2 pixels)\n");
    EXPECT_EQ(outcome.err, "");

    const auto bytes = readFileBytes(png);
    ASSERT_TRUE(bytes);
    const test::PngRead read = test::readPng(*bytes);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.rgb8, c.rgb);
    if (!c.rgb) {
      const test::PngIndices indices = test::readPngIndices(*bytes);
      // Colour type 3 is PNG's indexed colour, where the index itself can be checked and not just
      // the colour it leads to.
      EXPECT_EQ(indices.colourType, 3);
      EXPECT_EQ(indices.indices, std::vector<std::uint8_t>(16, kColour));
    }
    EXPECT_EQ(read.width, 8u);
    EXPECT_EQ(read.height, 2u);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 16; ++i)
      expected.insert(expected.end(), palette[kColour].begin(), palette[kColour].end());
    EXPECT_EQ(read.rgb, expected);
    // Some cases share their names. A PNG left here would be taken for an old preview and
    // replaced, so the next case would no longer test the making of a new file.
    std::filesystem::remove(png);
    std::filesystem::remove(mag);
  }
}

TEST(Preview, ReplacesAnExistingPreviewOrAnyFileWithForce) {
  const ScratchDirectory folder;
  const std::string mag = folder.pathOf("pic.mag");
  const std::string png = folder.pathOf("pic.png");
  writeFileBytes(mag, oneColourMag(kColour, highPalette()));
  // These bytes are no PNG, so the first run must refuse to replace them. Their length matters
  // later: a new PNG written over them without cutting the file would leave it 100000 bytes long.
  const std::vector<unsigned char> other(100000, 'x');  // longer than the new PNG
  writeFileBytes(png, other);
  const Outcome refused = preview({mag});
  EXPECT_EQ(refused.status, ExitStatus::kOpen);
  EXPECT_EQ(refused.err, "veldrin-preview: '" + png +
                             "' exists and is not a preview; name another output or use --force\n");
  EXPECT_EQ(readFileBytes(png), other);
  // The first of these runs meets the foreign bytes; the other two find the preview written before
  // them, so the last can do without the option.
  for (const char* force : {"-f", "--force", ""}) {  // the last time over its own preview
    SCOPED_TRACE(force);
    std::vector<std::string> arguments{mag};
    if (*force != '\0') arguments.insert(arguments.begin(), force);
    ASSERT_EQ(preview(arguments).status, ExitStatus::kSuccess);
    const auto bytes = readFileBytes(png);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(test::readPng(*bytes).ok);
    EXPECT_LT(bytes->size(), 100000u);
  }
}

TEST(Preview, RefusesAFileCutAtAnyLength) {
  const ScratchDirectory folder;
  const std::vector<unsigned char> whole = oneColourMag(kColour, highPalette());
  // The cuts at 0 to 839 bytes fall in the signature, header, palette, flags and pixel data in
  // turn; the longest file lacks just its last pixel byte.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    expectDamaged(folder, std::vector<unsigned char>(whole.begin(), whole.begin() + length));
  }
}

TEST(Preview, RefusesDamagedHeadersAndFlags) {
  using Damage = std::function<void(std::vector<unsigned char>&)>;
  constexpr std::size_t h = test::kOneColourHeader;
  // The header's offsets count from its own start, so flag B at 802 begins at byte 834 of the
  // file.
  constexpr std::size_t flagB = h + 802;
  struct Case {
    const char* name;
    Damage damage;
  };
  const Case cases[] = {
      {"another signature", [](auto& f) { f[5] = '1'; }},
      {"no signature at all", [](auto& f) { f[0] = 'X'; }},
      {"no terminator after the user name", [](auto& f) { f[31] = ' '; }},
      {"a 16-colour screen mode", [](auto& f) { f[h + 3] = 0x00; }},
      {"wider than its flags", [](auto& f) { putWord16(f, h + 8, 0xFFFE); }},
      {"taller than its flags", [](auto& f) { putWord16(f, h + 10, 0xFFFE); }},
      {"flag A past the end", [](auto& f) { putWord32(f, h + 12, 0xFFFFFFFF); }},
      {"flag B past the end", [](auto& f) { putWord32(f, h + 16, 0x10000); }},
      {"flag B size past the end", [](auto& f) { putWord32(f, h + 20, 0xFFFFFFF0); }},
      {"flag B shorter than flag A asks", [](auto& f) { putWord32(f, h + 20, 0); }},
      {"pixel data past the end", [](auto& f) { putWord32(f, h + 24, 0xFFFFFFF0); }},
      {"pixel data running past the end", [](auto& f) { putWord32(f, h + 28, 4); }},
      {"no pixel data for a stored unit", [](auto& f) { putWord32(f, h + 28, 0); }},
      {"a copy from above the top line", [](auto& f) { f[flagB] = 0x40; }},
      {"a copy from left of the line", [](auto& f) { f[flagB] = 0x10; }},
      {"a copy from 16 lines up on the second line", [](auto& f) { f[flagB + 2] = 0xF1; }},
  };
  const ScratchDirectory folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file for each case, so that the damages do not add up.
    std::vector<unsigned char> file = oneColourMag(kColour, highPalette());
    c.damage(file);
    expectDamaged(folder, file);
  }
}

TEST(Preview, RefusesRandomBytes) {
  const ScratchDirectory folder;
  std::mt19937 random(66);
  // 13 is the length of the signature, 32 the offset of the header and 840 the size of the good
  // file. The fixed seed gives the same bytes in each run, so a failing length can be repeated.
  for (std::size_t length : {1, 13, 32, 100, 840, 5000, 100000}) {
    SCOPED_TRACE(length);
    std::vector<unsigned char> bytes(length);
    for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
    expectDamaged(folder, bytes);
  }
}

TEST(Preview, EndsCleanlyOnAnyChangeOfAGoodFile) {
  // A changed byte may still leave a good file; either way the run ends with a picture or
  // with the damage named, and a PNG file exactly when it succeeds.
  const ScratchDirectory folder;
  const std::string mag = folder.pathOf("pic.mag");
  const std::string png = folder.pathOf("pic.png");
  const std::vector<unsigned char> good = oneColourMag(kColour, highPalette());
  std::mt19937 random(6);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<unsigned char> file = good;
    // One to four changes. Positions may coincide and a new byte may equal the old one, so a round
    // can leave the file as it was.
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // Mostly the header and the flags, where the decoder's decisions are.
      const std::size_t at = random() % 2 == 0 ? 32 + random() % 32 : random() % file.size();
      file[at] = static_cast<unsigned char>(random());
    }
    writeFileBytes(mag, file);
    const Outcome outcome = preview({mag});
    if (outcome.status == ExitStatus::kSuccess) {
      const auto bytes = readFileBytes(png);
      ASSERT_TRUE(bytes);
      EXPECT_TRUE(test::readPng(*bytes).ok);
      // Removed so that a later round that fails can be checked for leaving no PNG.
      std::filesystem::remove(png);
    } else {
      EXPECT_TRUE(outcome.status == ExitStatus::kRefused ||
                  outcome.status == ExitStatus::kWriteFailed)
          << outcome.err;
      EXPECT_FALSE(std::filesystem::exists(png));
    }
  }
}

TEST(Preview, LeavesAnExistingPngAloneWhenTheMagFileIsDamaged) {
  const ScratchDirectory folder;
  std::vector<unsigned char> file = oneColourMag(kColour, highPalette());
  writeFileBytes(folder.pathOf("pic.mag"), file);
  ASSERT_EQ(preview({folder.pathOf("pic.mag")}).status, ExitStatus::kSuccess);
  const auto old = readFileBytes(folder.pathOf("pic.png"));
  // The header and the flags are still whole and just one pixel byte is missing, so the old PNG
  // must not be touched before the pixel data has been checked too.
  file.resize(file.size() - 1);
  writeFileBytes(folder.pathOf("pic.mag"), file);
  EXPECT_EQ(preview({folder.pathOf("pic.mag")}).status, ExitStatus::kRefused);
  EXPECT_EQ(readFileBytes(folder.pathOf("pic.png")), old);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"pic.mag", "pic.png"}));
}

TEST(Preview, ReportsAPngFileThatCannotBeMadeAndLeavesNoPartialFile) {
  const ScratchDirectory folder;
  const std::string mag = folder.pathOf("pic.mag");
  writeFileBytes(mag, oneColourMag(kColour, highPalette()));
  const std::string full = folder.pathOf("full.png");
  // /dev/full can be opened but fails each write with ENOSPC, so this case gets as far as writing
  // and ends with kWriteFailed; the other two fail before that, with kOpen.
  std::filesystem::create_symlink("/dev/full", full);
  std::filesystem::create_directory(folder.pathOf("folder.png"));
  struct Case {
    std::string png;
    ExitStatus status;
    std::string err;
  };
  const Case cases[] = {
      {folder.pathOf("missing/pic.png"), ExitStatus::kOpen,
       "cannot create '" + folder.pathOf("missing/pic.png") + "': No such file or directory"},
      {folder.pathOf("folder.png"), ExitStatus::kOpen,
       std::string("'") + folder.pathOf("folder.png") +
           "' is a folder; name a file for the output"},
      {full, ExitStatus::kWriteFailed, "cannot write '" + full + "': No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    const Outcome outcome = preview({mag, c.png});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "veldrin-preview: " + c.err + "\n");
  }
  // The link to the device is the user's: it stays, and so does the device.
  EXPECT_TRUE(std::filesystem::is_symlink(full));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.png", "full.png", "pic.mag"}));
}

TEST(Preview, NeverWritesOverTheMagFileItself) {
  const ScratchDirectory folder;
  const std::vector<unsigned char> file = oneColourMag(kColour, highPalette());
  const std::string named = folder.pathOf("named.png");  // a MAG file called *.png
  const std::string mag = folder.pathOf("pic.mag");
  const std::string link = folder.pathOf("link.png");
  writeFileBytes(named, file);
  writeFileBytes(mag, file);
  // A hard link is the same file under a second name, so comparing the two paths as text would not
  // reveal it, and emptying link.png would empty pic.mag.
  ASSERT_EQ(::link(mag.c_str(), link.c_str()), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string png;
  };
  // The first case names no output: the default name for 'named.png' is 'named.png' again, so the
  // input would be its own output.
  const Case cases[] = {
      {{named}, named},
      {{mag, mag}, mag},
      {{mag, link}, link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    const Outcome outcome = preview(c.arguments);
    EXPECT_EQ(outcome.status, ExitStatus::kOpen);
    EXPECT_EQ(outcome.err,
              "veldrin-preview: '" + c.png + "' is the input file itself; name another output\n");
  }
  // The message alone would not prove the rule: the refusal must come before the output is opened
  // for writing, or the MAG bytes would already be lost.
  EXPECT_EQ(readFileBytes(named), file);
  EXPECT_EQ(readFileBytes(mag), file);
}

}  // namespace
}  // namespace veldrin
