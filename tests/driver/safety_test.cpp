// The ways a run can end badly, end to end: whatever happens, the MAG file is whole or not
// there at all, an older MAG file or a TIFF file is never damaged, console text never goes
// into the MAG file, and no run hangs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/console.h"
#include "support/end_to_end.h"

// Runs the built converter as a separate process in a scratch directory and judges it from
// outside: by exit status, console bytes, and the names and contents of the files left behind.
// Plain runs start the converter directly, runs that need redirections, pipes or limits go through
// a bash script, and the signal test spawns it by hand because the test must act while the run is
// still going. Expected pictures are not stored: an undisturbed run of the same converter on the
// same TIFF bytes supplies them. The last tests compare the MAG file's text part and the matching
// console lines, one table row at a time.
extern char** environ;

namespace veldrin {
namespace {

using namespace end_to_end;
using Clock = std::chrono::steady_clock;

// A shell script's environment: the converter's path as $V, and the few tools it uses.
std::vector<std::string> shellEnvironment() {
  // The scripts call the converter as "$V", in quotes, so a path with blanks still works. No
  // locale variable is set here, so a script that depends on one has to set it itself.
  return {"USER=tester", "PATH=/usr/bin:/bin", std::string("V=") + VELDRIN_BINARY};
}

// The status that comes back is bash's own, which is that of the script's last command. A script
// that ends in a pipe or a cat must therefore pass on the converter's status itself if the test is
// to see it.
ProgramOutcome runScript(const ScratchDirectory& directory, const std::string& script) {
  return runExecutable("/bin/bash", {"-c", script}, shellEnvironment(), directory.path());
}

// The MAG file a plain run makes of a TIFF file, with the test environment.
std::string referenceMag(const std::string& tiff, const std::vector<std::string>& options = {}) {
  // The run gets a scratch directory of its own, so it can't touch the files of the test that
  // asks. A failed run is reported with EXPECT, since ASSERT can't be used in a function that
  // returns a value; the read below still follows.
  const ScratchDirectory directory;
  directory.write("pic.tif", tiff);
  std::vector<std::string> arguments = options;
  arguments.insert(arguments.end(), {"pic.tif", "pic.mag"});
  const ProgramOutcome outcome = runVeldrin(directory, arguments, kTestEnvironment);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  return directory.read("pic.mag");
}

// The size test comes first because size() - 5 would wrap around for a shorter name and make
// compare throw. A name that is just ".part" doesn't count, as something must stand before the
// ending.
bool holdsTemporaryFile(const ScratchDirectory& directory) {
  const std::vector<std::string> names = directory.entries();
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
  });
}

// The text stops at the opening parenthesis, so a search for it matches whatever number the
// message goes on to give. It is in Shift_JIS because the runs that look for it write their
// console text to a file or a pipe.
const std::string kWriteFailure = toShiftJis("ＭＡＧファイルの書き込みに失敗しました(");

// A picture whose progress lines outgrow a pipe: 24 console bytes a line.
std::string tallTiff() { return buildTinyTiff(8, 12000, noisePixels(8, 12000, 3)); }

TEST(Safety, AnOlderMagFileIsReplacedOnlyByAWholeResult) {
  const std::string tiff = buildTinyTiff(64, 16, noisePixels(64, 16, 1));
  struct Case {
    const char* situation;
    std::string tiffName;
    std::string tiff;
    std::vector<std::string> arguments;
    int status;
    bool replaced;
  };
  // The rows also fix the status of each kind of failure: 4 for an input that is refused, 1 for
  // image data that run out during the conversion, 3 for an input that isn't there. In the last
  // row the TIFF is written as other.tif, so the argument "pic" finds no pic.tif.
  const Case cases[] = {
      {"a complete run", "pic.tif", tiff, {"pic"}, 0, true},
      {"a TIFF file the reader refuses", "pic.tif", std::string(1023, 'I'), {"pic"}, 4, false},
      {"a PNG file given by mistake",
       "pic.png",
       "\x89PNG\r\n\x1A\n" + std::string(2000, 'p'),
       {"pic.png"},
       4,
       false},
      {"image data that end early", "pic.tif", buildTinyTiff(64, 16, {}, 10), {"pic"}, 1, false},
      {"a TIFF file that is missing", "other.tif", tiff, {"pic"}, 3, false},
  };
  const std::string fresh = referenceMag(tiff);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write(c.tiffName, c.tiff);
    directory.write("pic.mag", "an older picture");
    // 0604 is a mode that a new file would hardly get by itself: with the common umask 022 it
    // would be 0644. A replacement that failed to take over the older file's mode would therefore
    // show in the check at the end.
    ASSERT_EQ(::chmod(directory.pathOf("pic.mag").c_str(), 0604), 0);
    const ProgramOutcome outcome = runLeavingInputs(directory, c.arguments, {c.tiffName});
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_EQ(directory.read("pic.mag"), c.replaced ? fresh : "an older picture");
    // The list is sorted because the order of the two names depends on the row: other.tif comes
    // before pic.mag, but pic.tif and pic.png come after it.
    std::vector<std::string> expected{c.tiffName, "pic.mag"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directory.entries(), expected) << "no temporary file is left";
    struct stat info {};
    ASSERT_EQ(::stat(directory.pathOf("pic.mag").c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with the set-ID and
    // sticky bits, so an extra one of those would fail the comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0604u) << "the file keeps its permission bits";
  }
}

TEST(Safety, ALinkToTheMagFileStaysALinkToTheNewFile) {
  const std::string tiff = buildTinyTiff(16, 4, noisePixels(16, 4, 2));
  const ScratchDirectory directory;
  directory.write("pic.tif", tiff);
  ASSERT_EQ(::mkdir(directory.pathOf("store").c_str(), 0755), 0);
  directory.write("store/real.mag", "old");
  // The target is relative, so it is resolved from the directory that holds the link, not from the
  // one the test runs in.
  ASSERT_EQ(::symlink("store/real.mag", directory.pathOf("pic.mag").c_str()), 0);
  const ProgramOutcome outcome = runLeavingInputs(directory, {"pic"}, {"pic.tif"});
  EXPECT_EQ(outcome.status, 0);
  struct stat info {};
  // lstat looks at the link itself. stat would follow it and report a regular file even when the
  // link is intact.
  ASSERT_EQ(::lstat(directory.pathOf("pic.mag").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(directory.read("store/real.mag"), referenceMag(tiff));
  EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.mag", "pic.tif", "store"}));
}

// "a.tif b.tif", or "-o 8,4 victim.tif" when 8,4.tif exists: the second name is a picture.
TEST(Safety, APictureAtTheMagNameIsRefusedBeforeAnythingIsCreated) {
  using namespace std::string_literals;
  // The two middle bytes are given with an explicit length because a plain string literal would
  // end at the zero byte. Together they make the big-endian TIFF mark, "MM", 0, 42.
  std::string bigEndian = "MM" + std::string("\0*", 2) + std::string(2000, 'm');
  const char* const isTiff = "ＭＡＧファイルとして指定したファイルはＴＩＦＦファイルです。\n";
  const char* const isPicture = "ＭＡＧファイルとして指定したファイルは画像ファイルです。\n";
  struct Case {
    const char* situation;
    std::vector<std::string> arguments;
    std::string firstName;
    std::string secondName;
    std::string second;
    const char* message = nullptr;  // the TIFF message unless given
  };
  // Rows with zero bytes use the s suffix, which keeps the bytes after the first zero. The HEIF
  // literal is in two pieces because "\x18f" would be read as one longer hex escape. Several rows
  // put a picture in b.mag, so it has to be recognised by its first bytes and not by its
  // extension.
  const Case cases[] = {
      {"two TIFF names",
       {"a.tif", "b.tif"},
       "a.tif",
       "b.tif",
       buildTinyTiff(8, 2, noisePixels(8, 2, 4))},
      {"a blank after -o", {"-o", "8,4", "victim.tif"}, "8,4.tif", "victim.tif", buildTinyTiff()},
      {"a big-endian TIFF without an extension", {"a", "b"}, "a.tif", "b.mag", bigEndian},
      {"a little-endian BigTIFF", {"a", "b.tif"}, "a.tif", "b.tif", "II+\0\x08\0\0\0"s},
      {"a big-endian BigTIFF", {"a", "b"}, "a.tif", "b.mag", "MM\0+\0\x08\0\0"s},
      {"a PNG",
       {"a", "photo.png"},
       "a.tif",
       "photo.png",
       "\x89PNG\r\n\x1A\n" + bigEndian,
       isPicture},
      {"a JPEG", {"a", "photo.jpg"}, "a.tif", "photo.jpg", "\xFF\xD8\xFF\xE0 JFIF"s, isPicture},
      {"a GIF", {"a", "b"}, "a.tif", "b.mag", "GIF89a"s, isPicture},
      {"a BMP", {"a", "b.bmp"}, "a.tif", "b.bmp", "BM\x36\0\0\0"s, isPicture},
      {"a WebP", {"a", "b.webp"}, "a.tif", "b.webp", "RIFF\x24\0\0\0WEBPVP8 "s, isPicture},
      {"a HEIF",
       {"a", "b.heic"},
       "a.tif",
       "b.heic",
       "\0\0\0\x18"
       "ftypheic"s,
       isPicture},
      {"a PPM", {"a", "b.ppm"}, "a.tif", "b.ppm", "P6\n2 2\n255\n"s, isPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write(c.firstName, buildTinyTiff());
    directory.write(c.secondName, c.second);
    const std::vector<std::string> before = directory.entries();
    const ProgramOutcome outcome =
        runLeavingInputs(directory, c.arguments, {c.firstName, c.secondName});
    // The whole output is compared, not searched: after the banner comes the one message and
    // nothing else, so a run that had started to report on the picture would fail here.
    EXPECT_EQ(outcome.output,
              bannerBytes() + consoleBytes(c.message != nullptr ? c.message : isTiff));
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(directory.entries(), before);
  }
}

// A run killed by SIGKILL or a power cut leaves ".NAME.PID-xxxxxxxx.part"; the next run
// that writes NAME removes it once that process is gone, and nothing else.
TEST(Safety, ATemporaryFileLeftByADeadProcessIsRemovedByTheNextRun) {
  const std::string dead = std::to_string(deadProcessId());
  // The test's own process is alive for as long as the converter runs, so its number stands for a
  // writer that may still be at work.
  const std::string living = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool kept;
  };
  // A name is removed only when all its parts fit: the leading dot, this output's name, the number
  // of a dead process, and eight lower-case letters or digits. Each row from the third on breaks
  // one of these, such as seven characters in "abcdefg", and must survive.
  const Case cases[] = {
      {".pic.mag." + dead + "-abcdefgh.part", false},
      {".pic.mag." + dead + "-01234567.part", false},
      {".pic.mag." + living + "-abcdefgh.part", true},  // its writer may still finish
      {".other.mag." + dead + "-abcdefgh.part", true},  // another output's
      {".pic.mag.abcdefgh.part", true},                 // no process to tell by
      {".pic.mag." + dead + "-ABCDEFGH.part", true},    // not a name the program makes
      {".pic.mag." + dead + "-abcdefg.part", true},
      {"pic.mag." + dead + "-abcdefgh.part", true},
  };
  const std::string tiff = buildTinyTiff(16, 4, noisePixels(16, 4, 8));
  const ScratchDirectory directory;
  directory.write("pic.tif", tiff);
  // pic.mag is listed from the start because the run creates it. All the leftovers lie in the
  // directory together, so one run must tell them apart, and the final listing shows both wrong
  // removals and missed ones.
  std::vector<std::string> kept = {"pic.mag", "pic.tif"};
  for (const Case& c : cases) {
    directory.write(c.name, "left by another run");
    if (c.kept) kept.push_back(c.name);
  }
  std::sort(kept.begin(), kept.end());
  const ProgramOutcome outcome = runLeavingInputs(directory, {"pic"}, {"pic.tif"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(directory.entries(), kept);
  EXPECT_EQ(directory.read("pic.mag"), referenceMag(tiff));
}

TEST(Safety, ConsoleTextNeverGoesIntoTheMagFile) {
  const std::string tiff = buildTinyTiff(32, 8, noisePixels(32, 8, 5));
  const std::string fresh = referenceMag(tiff);
  struct Case {
    const char* situation;
    const char* script;
    const char* result;  // the file that must hold the MAG picture
  };
  // With descriptors 0 to 2 closed, the next files opened get those numbers, so the MAG file could
  // become descriptor 1 and receive the progress text. In the next two rows the console and the
  // MAG file both lead to out.txt, which must hold the picture alone. In the pipe row the status
  // is cat's, so it is the comparison of out.mag that judges the converter.
  const Case cases[] = {
      {"standard input, output and error closed", R"("$V" pic.tif o.mag <&- >&- 2>&-)", "o.mag"},
      {"the MAG name a link to standard output, a file",
       R"(ln -s /dev/stdout o.mag && "$V" pic.tif o.mag > out.txt)", "out.txt"},
      {"standard output named as the MAG file, a file", R"("$V" pic.tif /dev/stdout > out.txt)",
       "out.txt"},
      {"standard output named as the MAG file, a pipe",
       R"("$V" pic.tif /dev/stdout | cat > out.mag)", "out.mag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write("pic.tif", tiff);
    const ProgramOutcome outcome = runScript(directory, c.script);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(directory.read(c.result), fresh);
    EXPECT_EQ(directory.read("pic.tif"), tiff);
    EXPECT_FALSE(holdsTemporaryFile(directory));
  }
}

TEST(Safety, AConsoleGoneAwayOrAFileSizeLimitEndsTheRunByItsOwnStatus) {
  const std::string tall = tallTiff();
  const std::string large = buildTinyTiff(256, 64, noisePixels(256, 64, 6));
  struct Case {
    const char* situation;
    const char* script;
    std::string tiff;
    int status;
    bool written;
  };
  // Both situations raise a signal that kills a process by default, SIGPIPE and SIGXFSZ, and the
  // shell would then report 128 plus its number, 141 for SIGPIPE. PIPESTATUS[0] picks the
  // converter's status over head's, and status=$? saves it before cat replaces it. bash counts
  // ulimit -f in units of 1024 bytes, and the limit holds for out.txt as well, so the console text
  // has to stay below it.
  const Case cases[] = {
      // head leaves after 10 bytes; the console's later writes find no reader.
      {"a reader that goes away",
       R"("$V" pic.tif o.mag | head -c 10 > /dev/null; exit "${PIPESTATUS[0]}")", tall, 0, true},
      {"a file-size limit of 4 KiB",
       R"(ulimit -f 4; "$V" pic.tif o.mag > out.txt; status=$?; cat out.txt; exit $status)", large,
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write("pic.tif", c.tiff);
    directory.write("o.mag", "old");
    const ProgramOutcome outcome = runScript(directory, c.script);
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    EXPECT_EQ(directory.read("o.mag"), c.written ? referenceMag(c.tiff) : "old");
    EXPECT_FALSE(holdsTemporaryFile(directory));
    if (!c.written) {
      EXPECT_NE(outcome.output.find(kWriteFailure), std::string::npos)
          << "a numbered write failure";
    }
  }
}

TEST(Safety, AFifoAtEitherNameNeverBlocks) {
  struct Case {
    const char* situation;
    std::vector<std::string> arguments;
    const char* fifo;
    const char* message;
    int status;
  };
  // Opening a FIFO normally waits for the other end: a reader for a writer, a writer for a reader.
  // Nothing ever opens the other end here, so a plain open would wait forever. The input rows
  // expect 4, the status of a file that can't be read, and not the 3 of a missing one.
  const Case cases[] = {
      {"a FIFO TIFF without a writer",
       {"in.tif", "pic.mag"},
       "in.tif",
       "ＴＩＦＦファイルを読めません。\n",
       4},
      {"a FIFO TIFF named without an extension",
       {"in", "pic.mag"},
       "in",
       "ＴＩＦＦファイルを読めません。\n",
       4},
      {"a FIFO MAG without a reader",
       {"pic.tif", "out.mag"},
       "out.mag",
       "ＭＡＧファイルをオープンできません。\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const ScratchDirectory directory;
    directory.write("pic.tif", buildTinyTiff());
    ASSERT_EQ(::mkfifo(directory.pathOf(c.fifo).c_str(), 0644), 0);
    // The time comes from a steady clock, so a change of the system time during the run can't
    // upset the ten-second bound.
    const Clock::time_point start = Clock::now();
    const ProgramOutcome outcome = runVeldrin(directory, c.arguments, kTestEnvironment);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(outcome.output, bannerBytes() + consoleBytes(c.message));
    EXPECT_EQ(outcome.status, c.status);
  }
}

TEST(Safety, StandardInputFromAFileIsATiffLikeAnyOther) {
  const std::string tiff = buildTinyTiff(16, 4, noisePixels(16, 4, 8));
  const ScratchDirectory directory;
  directory.write("pic.tif", tiff);
  // exec puts the converter in the shell's place, so the status is its own. The redirection makes
  // /dev/stdin lead to a regular file, unlike the FIFOs that are refused above.
  const ProgramOutcome outcome = runScript(directory, R"(exec "$V" /dev/stdin o.mag < pic.tif)");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(directory.read("o.mag"), referenceMag(tiff));
}

TEST(Safety, ADeviceNameIsUsedAsGiven) {
  const ScratchDirectory directory;
  directory.write("pic.tif", buildTinyTiff());
  const ProgramOutcome outcome = runLeavingInputs(directory, {"pic.tif", "/dev/null"}, {"pic.tif"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.output.find(consoleBytes("　ファイル名　：　/dev/null\n")), std::string::npos);
  // A name without an extension would otherwise get ".mag" added, as "pic" becomes pic.mag in
  // other tests. A device has to keep its exact name.
  EXPECT_FALSE(std::filesystem::exists("/dev/null.mag")) << "no file is made beside the device";
  EXPECT_EQ(directory.entries(), std::vector<std::string>{"pic.tif"});
}

// A filesystem of 64 KiB that fills up: only root may make one.
class SmallFilesystem {
 public:
  explicit SmallFilesystem(const std::string& path) : path_(path) {
    ::mkdir(path.c_str(), 0755);
    // The result of mkdir needs no check of its own: with no directory at the path, the mount
    // fails too. Without the needed rights mounted_ stays false, and the test that uses the class
    // skips itself.
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFilesystem() {
    // Only a mount made here is undone; after a failed one there is nothing to take down.
    if (mounted_) ::umount(path_.c_str());
  }
  // A copy would unmount the same path a second time, or while the first object still needs it.
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(Safety, AFullFilesystemKeepsTheOlderFileAndLeavesNoTemporaryFile) {
  const ScratchDirectory directory;
  // Declared after the scratch directory, so it is destroyed first and the filesystem is unmounted
  // before the directory's own clean-up.
  const SmallFilesystem small(directory.pathOf("small"));
  if (!small.mounted()) GTEST_SKIP() << "making a small filesystem needs root (CI runs as root)";
  // The picture has 131,072 pixels. Even at half a byte each they would take 65,536 bytes, the
  // whole size of the filesystem, before the older file is counted.
  const std::string large = buildTinyTiff(512, 256, noisePixels(512, 256, 9));
  const std::string tiny = buildTinyTiff(16, 4, noisePixels(16, 4, 9));
  directory.write("large.tif", large);
  directory.write("tiny.tif", tiny);
  directory.write("small/pic.mag", "old");
  const ProgramOutcome full =
      runLeavingInputs(directory, {"large.tif", "small/pic.mag"}, {"large.tif"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.output.find(kWriteFailure), std::string::npos);
  EXPECT_EQ(directory.read("small/pic.mag"), "old");
  // The second run uses the same filesystem, so it also shows that the failed run gave its space
  // back: a large leftover would leave no room for the tiny result.
  const ProgramOutcome fits =
      runLeavingInputs(directory, {"tiny.tif", "small/pic.mag"}, {"tiny.tif"});
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(directory.read("small/pic.mag"), referenceMag(tiny));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory.pathOf("small"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"pic.mag"});
}

TEST(Safety, RunsAtOnceOnOneNameLeaveOneWholeResult) {
  constexpr int kRuns = 10;
  const ScratchDirectory directory;
  std::vector<std::string> results;
  std::string script;
  for (int i = 0; i < kRuns; ++i) {
    // Each run gets its own seed, 100 to 109, and so its own picture. A file mixed from two runs
    // would then equal none of the stored results.
    const std::string tiff =
        buildTinyTiff(128, 64, noisePixels(128, 64, 100 + static_cast<unsigned>(i)));
    std::string name = "p";  // built in steps: GCC 12 misreads "p" + std::string as overlapping
    name += std::to_string(i);
    name += ".tif";
    directory.write(name, tiff);
    results.push_back(referenceMag(tiff));
    script.append(R"("$V" )").append(name).append(" out.mag > /dev/null & ");
  }
  // wait without arguments returns 0 whatever the background runs returned, so the status below
  // only says that the script came to its end. The content of out.mag is the real check.
  script += "wait";
  // In the first round out.mag doesn't exist yet; in the later ones the runs also compete to
  // replace an existing file.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const ProgramOutcome outcome = runScript(directory, script);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(std::find(results.begin(), results.end(), directory.read("out.mag")), results.end())
        << "out.mag is none of the pictures";
    EXPECT_FALSE(holdsTemporaryFile(directory));
  }
}

// The converter with standard output on a pipe that nobody reads: once the pipe is full, the
// run waits in its console output, with the MAG file unfinished.
pid_t startBlockedRun(const ScratchDirectory& directory, int& pipeEnd) {
  // Returns the child's process number, or -1 when the pipe or the spawn fails. The read end goes
  // to the caller, who must keep it open and unread while the child should stay blocked, and close
  // it afterwards. A Linux pipe holds 64 KiB by default, so about 2,730 progress lines of 24 bytes
  // fill it.
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added, before it starts the program.
  // The directory change therefore applies first, and a relative converter path would be looked up
  // from the scratch directory.
  posix_spawn_file_actions_addchdir_np(&actions, directory.path().c_str());
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  // The child must not keep a copy of the read end: the pipe would then still have a reader after
  // the test closes its own, and a blocked write would never fail.
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  std::string binary = VELDRIN_BINARY;
  std::string tiffName = "tall.tif";
  std::string magName = "pic.mag";
  char* arguments[] = {binary.data(), tiffName.data(), magName.data(), nullptr};
  std::string user = "USER=tester";
  char* environment[] = {user.data(), nullptr};
  pid_t child = -1;
  // posix_spawn returns an error number instead of setting errno, and child has no defined value
  // after a failure, so it is put back to -1 for the caller's check.
  if (posix_spawn(&child, binary.c_str(), &actions, nullptr, arguments, environment) != 0)
    child = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  pipeEnd = ends[0];
  return child;
}

TEST(Safety, ASignalRemovesTheUnfinishedFileAndEndsTheRunAsItWould) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const ScratchDirectory directory;
    directory.write("tall.tif", tallTiff());
    directory.write("pic.mag", "old");
    int pipeEnd = -1;
    const pid_t child = startBlockedRun(directory, pipeEnd);
    ASSERT_GT(child, 0);
    const Clock::time_point start = Clock::now();
    // A signal sent before the temporary file exists would prove nothing about its removal, so the
    // test looks every 2 ms, for at most 20 seconds. The run can't finish meanwhile, because
    // nobody empties the pipe.
    while (!holdsTemporaryFile(directory) && Clock::now() - start < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // This is EXPECT and not ASSERT, so that after a failure the child is still signalled and
    // waited for and the pipe is closed.
    EXPECT_TRUE(holdsTemporaryFile(directory)) << "the run has begun its MAG file";
    ::kill(child, signalNumber);
    int status = 0;
    // The pipe is closed only after the child has ended. Closing it earlier would make the blocked
    // write fail, and the run could go on without the signal having ended it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipeEnd);
    // The run must die of the signal itself. An ordinary exit, even with a status such as 143,
    // would hide from the parent that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
    EXPECT_EQ(directory.read("pic.mag"), "old");
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"pic.mag", "tall.tif"}));
  }
}

// The MAG file's text part: the signature, the 18-byte user name field, a blank and the
// comment when there is one, and the 0x1A that ends it.
std::string textPart(const std::string& mag) { return mag.substr(0, mag.find('\x1A') + 1); }

// The field must already be 18 bytes long. For "tester" and the comment "ab" the result is 13 + 18
// + 3 + 1 = 35 bytes; without a comment the separating blank goes too, which leaves 32.
std::string textPartOf(const std::string& field, const std::string& comment) {
  return "MAKI02  ZOLT " + field + (comment.empty() ? "" : " " + comment) + "\x1A";
}

// Counts bytes, not characters: 山田 gets 12 blanks as UTF-8 but 14 in code page 932. The name may
// have at most 18 bytes, since a longer one would make the unsigned difference wrap around and the
// string constructor throw.
std::string padded(const std::string& name) { return name + std::string(18 - name.size(), ' '); }

// userLine and commentLine are raw bytes, compared without conversion, so each row decides the
// encoding it expects. userLine and field are kept apart because the console shows a long name
// whole while the file holds a shortened one.
struct TextCase {
  const char* situation;
  std::vector<std::string> environment;
  std::vector<std::string> options;
  std::string userLine;     // the user name line's text, as the console shows it
  std::string commentLine;  // the comment line's text
  std::string field;        // the 18-byte field
  std::string comment;      // the comment block, empty for none
  bool longName = false;    // the long-name line follows
};

void checkTexts(const TextCase& c, OutputChannel channel = OutputChannel::kFile) {
  SCOPED_TRACE(c.situation);
  const ScratchDirectory directory;
  directory.write("pic.tif", buildTinyTiff());
  std::vector<std::string> arguments = c.options;
  arguments.push_back("pic");
  const ProgramOutcome outcome = runVeldrin(directory, arguments, c.environment, channel);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  // Only the labels depend on the channel: in the console's encoding for a file, in UTF-8 with CR
  // LF for a terminal. The two lines are joined into one search text, so they must follow each
  // other directly, and so must the long-name line when it is due.
  const std::string lines = (channel == OutputChannel::kFile ? consoleBytes("　ユーザー名　：　")
                                                             : withCrLf("　ユーザー名　：　")) +
                            c.userLine + "\r\n" +
                            (channel == OutputChannel::kFile ? consoleBytes("　コメント　　：　")
                                                             : withCrLf("　コメント　　：　")) +
                            c.commentLine + "\r\n";
  const std::string longLine =
      consoleBytes("　ユーザー名が長すぎるので，先頭の１８文字を使用します。\n");
  EXPECT_NE(outcome.output.find(c.longName ? lines + longLine : lines), std::string::npos)
      << outcome.output;
  ASSERT_TRUE(directory.exists("pic.mag"));
  EXPECT_EQ(textPart(directory.read("pic.mag")), textPartOf(c.field, c.comment));
}

TEST(Safety, TheByteThatEndsTheTextPartNeverGoesIntoIt) {
  // A comment is cut at the first 0x1A, so "ab", 0x1A, "cd" leaves "ab", and one that is empty
  // after the cut doesn't replace an earlier one. In a user name the byte turns into a blank
  // instead. The literals are split because "\x1Acd" would be read as a single hex escape.
  const TextCase cases[] = {
      {"0x1A in the comment",
       {"USER=tester"},
       {"-cab\x1A"
        "cd"},
       "tester",
       "ab",
       padded("tester"),
       "ab"},
      {"0x1A first in the comment",
       {"USER=tester"},
       {"-c\x1A"
        "cd"},
       "tester",
       "",
       padded("tester"),
       ""},
      {"0x1A in the comment keeps an earlier one",
       {"USER=tester"},
       {"-cfirst", "-c\x1A"},
       "tester",
       "first",
       padded("tester"),
       "first"},
      {"0x1A in the user name",
       {},
       {"-uA\x1A"
        "B"},
       "A B",
       "",
       padded("A B"),
       ""},
      {"0x1A in USER", {"USER=x\x1Ay"}, {}, "x y", "", padded("x y"), ""},
  };
  for (const TextCase& c : cases) checkTexts(c);
}

TEST(Safety, UserTextsGoInAsCodePage932FromAUtf8Locale) {
  const std::string yamada = iconvToCp932("山田");
  const std::string yuyake = iconvToCp932("夕焼け");
  // "A" and nine kanji: 28 bytes in UTF-8, 19 in code page 932, whose 18th byte leads a kanji.
  const std::string longName = "A一二三四五六七八九";
  const std::string longCp932 = iconvToCp932(longName);
  // The first non-empty one of LC_ALL, LC_CTYPE and LANG decides whether the texts are taken as
  // UTF-8. A text that isn't valid UTF-8, or has a character without a code page 932 form, goes in
  // unchanged as a whole: René keeps its 5 bytes and gets 13 blanks. In the last row "A" and eight
  // kanji fill 17 bytes; the ninth would need bytes 18 and 19, so a blank takes the last place.
  const TextCase cases[] = {
      {"LANG=C.UTF-8",
       {"LANG=C.UTF-8"},
       {"-u山田", "-c夕焼け"},
       yamada,
       yuyake,
       padded(yamada),
       yuyake},
      {"USER under LC_CTYPE",
       {"LC_CTYPE=ja_JP.utf8", "USER=山田"},
       {},
       yamada,
       "",
       padded(yamada),
       ""},
      {"an empty LC_ALL is skipped",
       {"LC_ALL=", "LANG=C.UTF-8"},
       {"-u山田"},
       yamada,
       "",
       padded(yamada),
       ""},
      {"LANG=C: byte for byte",
       {"LANG=C"},
       {"-u山田", "-c夕焼け"},
       "山田",
       "夕焼け",
       padded("山田"),
       "夕焼け"},
      {"LC_ALL=C over a UTF-8 LANG",
       {"LC_ALL=C", "LANG=C.UTF-8"},
       {"-u山田"},
       "山田",
       "",
       padded("山田"),
       ""},
      {"a character without a code page 932 form",
       {"LANG=C.UTF-8"},
       {"-uRené"},
       "René",
       "",
       padded("René"),
       ""},
      {"not UTF-8 at all",
       {"LANG=C.UTF-8"},
       {"-u\xff\xfe"},
       "\xff\xfe",
       "",
       padded("\xff\xfe"),
       ""},
      {"a long name is cut before a whole character",
       {"LANG=C.UTF-8"},
       {"-u" + longName},
       longCp932,
       "",
       longCp932.substr(0, 17) + " ",
       "",
       true},
  };
  for (const TextCase& c : cases) checkTexts(c);
  // A UTF-8 terminal shows the texts as typed; the file holds them in code page 932.
  checkTexts({"a UTF-8 terminal",
              {"LANG=C.UTF-8"},
              {"-u山田", "-c夕焼け"},
              "山田",
              "夕焼け",
              padded(yamada),
              yuyake},
             OutputChannel::kTerminal);
}

}  // namespace
}  // namespace veldrin
