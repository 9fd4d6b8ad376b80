// The output rules of veldrin-import and veldrin-preview: which existing files they may
// replace, what they refuse, and the file left as it was.

#include "cli/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/messages.h"
#include "support/libtiff_writer.h"
#include "support/program_run.h"
#include "tiff/tiff_writer.h"

namespace veldrin::cli {
namespace {

// Most significant byte first, the order PNG uses for chunk lengths: 13 becomes 00 00 00 0D. The
// shift binds tighter than the mask, so each byte is moved down before it is cut out.
std::string bigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF),
          static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

// A PNG's chunk: length, type, data, and a CRC that the reader does not look at.
std::string chunk(const std::string& type, const std::string& data) {
  // The length counts the data alone. The four letters at the end fill the checksum's place, so
  // that the next chunk starts where a walk by lengths expects it.
  return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + "CRC!";
}

// IHDR's data has a fixed size of 13 bytes; their values are filler.
const std::string kPngStart =
    std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", std::string(13, '\1'));

// The argument lands between IHDR and IDAT, the stretch in which a Software text makes a PNG count
// as a preview.
std::string png(const std::string& chunksBeforeData) {
  return kPngStart + chunksBeforeData + chunk("IDAT", "xx") + chunk("IEND", "");
}

// The separating zero byte is built as a string of length 1, because a "\0" literal would be
// appended as an empty string.
std::string text(const std::string& keyword, const std::string& value) {
  return chunk("tEXt", keyword + std::string(1, '\0') + value);
}

// Written through libtiff rather than the project's own encoder, so recognition is also tried on
// files laid out by another writer and in either byte order. The 8 pixels fill the 4 by 2 picture.
std::string tiffBy(const std::string& software, bool bigEndian = false) {
  test::LibtiffImage image;
  image.width = 4;
  image.height = 2;
  image.pixels.assign(8, 1);
  image.software = software;
  image.bigEndian = bigEndian;
  const std::vector<unsigned char> bytes = test::writeWithLibtiff(image);
  return std::string(bytes.begin(), bytes.end());
}

// The encoder is handed a pointer to the palette, so the palette must live until the bytes are
// made.
std::string ourTiff(const std::string& software = "veldrin-import 1.0") {
  const Palette palette{};
  const std::vector<std::uint8_t> indices(8, 0);
  const auto bytes = tiff::encodePaletteTiff({indices, 4, 2, &palette}, software);
  return std::string(bytes.begin(), bytes.end());
}

// Each case asks two separate questions of the same bytes: whether they are this kind of output by
// the program itself, and whether they are a picture at all. The second takes no kind.
TEST(OwnOutput, TellsTheProgramsOwnFilesFromOthers) {
  const ScratchDirectory folder;
  struct Case {
    const char* what;
    std::string bytes;
    OutputKind kind;
    bool own;
    bool picture;
  };
  // The answer depends on the kind asked about: ourTiff() is own as kImportTiff but not as
  // kPreviewTiff. The version after the program's name may differ, as 0.9 and 2 show. Strings with
  // zero bytes inside carry an explicit length, or they would end at the first zero.
  const Case cases[] = {
      {"a MAG file", "MAKI02  ZOLT user\x1a", OutputKind::kMag, true, true},
      {"an older MAG file", "MAKI01A other", OutputKind::kMag, true, true},
      {"a PNG as MAG", png(""), OutputKind::kMag, false, true},
      {"a short file", "MAK", OutputKind::kMag, false, false},
      {"veldrin-import's TIFF", ourTiff(), OutputKind::kImportTiff, true, true},
      {"its tag in a big-endian file", tiffBy("veldrin-import 0.9", true), OutputKind::kImportTiff,
       true, true},
      {"another program's TIFF", tiffBy("GIMP 2.10"), OutputKind::kImportTiff, false, true},
      {"a TIFF without Software", tiffBy(""), OutputKind::kImportTiff, false, true},
      {"a MAG file as TIFF", "MAKI02  ZOLT", OutputKind::kImportTiff, false, true},
      {"veldrin-preview's TIFF", ourTiff("veldrin-preview 1.0"), OutputKind::kPreviewTiff, true,
       true},
      {"veldrin-import's TIFF as veldrin-preview's", ourTiff(), OutputKind::kPreviewTiff, false,
       true},
      {"veldrin-preview's TIFF as veldrin-import's", ourTiff("veldrin-preview 1.0"),
       OutputKind::kImportTiff, false, true},
      {"another program's TIFF as veldrin-preview's", tiffBy("GIMP 2.10", true),
       OutputKind::kPreviewTiff, false, true},
      {"a preview PNG as veldrin-preview's TIFF", png(text("Software", "veldrin-preview 1.0")),
       OutputKind::kPreviewTiff, false, true},
      {"a preview", png(text("Software", "veldrin-preview 1.0")), OutputKind::kPreviewPng, true,
       true},
      {"a preview with other texts first",
       png(text("Title", "x") + chunk("gAMA", "1234") + text("Software", "veldrin-preview 2")),
       OutputKind::kPreviewPng, true, true},
      {"another program's PNG", png(text("Software", "GIMP")), OutputKind::kPreviewPng, false,
       true},
      {"a PNG without texts", png(""), OutputKind::kPreviewPng, false, true},
      {"the text after the pixels",
       kPngStart + chunk("IDAT", "x") + text("Software", "veldrin-preview 1.0"),
       OutputKind::kPreviewPng, false, true},
      {"a chunk length past the end", kPngStart + bigEndian32(0xFFFFFFF0) + "tEXt",
       OutputKind::kPreviewPng, false, true},
      {"a JPEG", "\xFF\xD8\xFF\xE0 JFIF", OutputKind::kPreviewPng, false, true},
      {"a BigTIFF", std::string("II+\0\x08\0\0\0", 8), OutputKind::kImportTiff, false, true},
      {"a WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), OutputKind::kMag, false, true},
      {"a GIF", "GIF89a", OutputKind::kMag, false, true},
      {"a PPM", "P6\n2 2\n255\n", OutputKind::kMag, false, true},
      {"a text", "Dear diary, ", OutputKind::kMag, false, false},
      {"an empty file", "", OutputKind::kPreviewPng, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One name without an extension is rewritten for each case, so only the content can decide.
    folder.write("file", c.bytes);
    EXPECT_EQ(isOwnOutput(folder.pathOf("file"), c.kind), c.own);
    EXPECT_EQ(looksLikePicture(folder.pathOf("file")), c.picture);
  }
  // What is missing or is no regular file must give false, not an exception.
  EXPECT_FALSE(isOwnOutput(folder.pathOf("missing"), OutputKind::kMag));
  EXPECT_FALSE(isOwnOutput(folder.path(), OutputKind::kPreviewPng));
  // Opening a FIFO for reading normally blocks until a writer comes, so a check that opened it
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo(folder.pathOf("fifo").c_str(), 0600), 0);  // never opened, never waited on
  EXPECT_FALSE(isOwnOutput(folder.pathOf("fifo"), OutputKind::kMag));
  EXPECT_FALSE(looksLikePicture(folder.pathOf("fifo")));
}

TEST(OutputRules, RefuseWhatIsNotTheProgramsOwnUnlessForced) {
  const ScratchDirectory folder;
  folder.write("in.png", png(""));
  folder.write("photo.jpg", "\xFF\xD8\xFF\xE0 JFIF");
  folder.write("old.mag", "MAKI02  ZOLT");
  std::filesystem::create_directory(folder.pathOf("folder.mag"));
  // A hard link is a second name for the same file, so comparing paths would not reveal that the
  // output is the input.
  ASSERT_EQ(::link(folder.pathOf("in.png").c_str(), folder.pathOf("linked.mag").c_str()), 0);
  ASSERT_EQ(::mkfifo(folder.pathOf("fifo.mag").c_str(), 0600), 0);
  struct Case {
    const char* output;
    bool force;
    const char* refusal;  // after the quoted name; nullptr: taken
  };
  // Force lifts only the refusal of a file that is not a MAG file; a folder and the input itself
  // stay refused. './in.png' without force is also an existing file that is no MAG file, yet the
  // message about the input must win.
  const Case cases[] = {
      {"new.mag", false, nullptr},
      {"old.mag", false, nullptr},
      {"fifo.mag", false, nullptr},  // written directly, as it always was
      {"photo.jpg", false, " exists and is not a MAG file; name another output or use --force"},
      {"photo.jpg", true, nullptr},
      {"folder.mag", false, " is a folder; name a file for the output"},
      {"folder.mag", true, " is a folder; name a file for the output"},
      {"in.png", true, " is the input file itself; name another output"},
      {"./in.png", false, " is the input file itself; name another output"},
      {"linked.mag", true, " is the input file itself; name another output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + (c.force ? " forced" : ""));
    const std::string output = folder.pathOf(c.output);
    try {
      checkOutput(folder.pathOf("in.png"), output, OutputKind::kMag, c.force);
      // Reached only when nothing was thrown, so a case that expects a refusal fails here.
      EXPECT_EQ(c.refusal, nullptr) << "not refused";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), ExitStatus::kOpen);
      EXPECT_EQ(failure.text(), "'" + output + "'" + (c.refusal ? c.refusal : " (taken)"));
    }
  }
  // The same '-' on both sides means two different streams, so it must not count as the input file
  // itself.
  EXPECT_NO_THROW(checkOutput("-", "-", OutputKind::kPreviewPng, false));
  // Checking alone must change nothing, even for the photo whose replacement was forced.
  EXPECT_EQ(folder.read("photo.jpg"), "\xFF\xD8\xFF\xE0 JFIF");
  EXPECT_EQ(folder.read("in.png"), png(""));
}

TEST(OutputRules, AnOutputIsWholeOrAbsent) {
  const ScratchDirectory folder;
  folder.write("old.mag", "old");
  {
    // The block ends the Output's life without finish(), as an error halfway through a run would.
    Output output = Output::open(folder.pathOf("old.mag"));
    output.write(std::vector<unsigned char>{'n', 'e', 'w'});
  }  // never finished: the older file stays
  EXPECT_EQ(folder.read("old.mag"), "old");
  // This Output is still alive when the file is read below, so the new content must be in place
  // once finish() returns, not only after destruction.
  Output output = Output::open(folder.pathOf("old.mag"));
  output.write(std::vector<unsigned char>{'n', 'e', 'w'});
  output.finish();
  EXPECT_EQ(folder.read("old.mag"), "new");
  // Neither the abandoned attempt nor the finished one may leave a temporary file beside the
  // output.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.mag"});
  // A missing folder has to be reported by open() itself, before there are any bytes to write,
  // with the system's reason after the quoted name.
  try {
    Output::open(folder.pathOf("missing/new.mag"));
    ADD_FAILURE() << "opened";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status(), ExitStatus::kOpen);
    EXPECT_EQ(failure.text(), "cannot create '" + folder.pathOf("missing/new.mag") +
                                  "': No such file or directory");
  }
}

}  // namespace
}  // namespace veldrin::cli
