#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace veldrin {
namespace {

std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// One step of a reading script, run alike on a file and on memory.
struct ReadStep {
  std::int64_t seekTo;  // -1: no seek before this read
  std::size_t itemSize;
  std::size_t count;
};

// The items each step reports and the bytes of its complete items.
std::vector<std::pair<std::size_t, std::string>> runScript(InputStream& stream,
                                                           const std::vector<ReadStep>& steps) {
  std::vector<std::pair<std::size_t, std::string>> results;
  for (const ReadStep& step : steps) {
    if (step.seekTo >= 0) {
      EXPECT_TRUE(stream.seek(static_cast<std::uint64_t>(step.seekTo)));
    }
    std::string into(step.itemSize * step.count, '\xEE');
    const std::size_t items = stream.read(into.data(), step.itemSize, step.count);
    results.emplace_back(items, into.substr(0, items * step.itemSize));
  }
  return results;
}

TEST(InputFile, ReadsLikeMemoryThroughEveryBufferBoundary) {
  const std::size_t size = 300000;  // several read buffers
  const std::string content = patternBytes(size);
  const ScratchDirectory directory;
  directory.write("data", content);
  const std::vector<ReadStep> steps = {
      {-1, 1, 1},      {-1, 2, 1023},
      {-1, 1, 65536},  {-1, 4, 20000},  // across the first buffer
      {-1, 1, 100000}, {-1, 3, 7},
      {10, 1, 5},      {65530, 2, 5},  // seeks back and forth
      {200000, 1, 0},  {-1, 0, 5},
      {299990, 4, 3},  {-1, 1, 1},             // an incomplete last item
      {size, 1, 1},    {size + 5000, 2, 768},  // past the end is no failure
      {0, 768, 2},     {1000, 1, 1536},
  };
  std::optional<InputFile> file = InputFile::open(directory.pathOf("data"));
  ASSERT_TRUE(file.has_value());
  MemoryInput memory(
      std::span(reinterpret_cast<const unsigned char*>(content.data()), content.size()));
  const auto fromFile = runScript(*file, steps);
  const auto fromMemory = runScript(memory, steps);
  ASSERT_EQ(fromFile.size(), steps.size());
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const ReadStep& step = steps[i];
    if (step.seekTo >= 0) position = static_cast<std::uint64_t>(step.seekTo);
    // What a correct stream gives: the complete items from the position on.
    const std::uint64_t available = position < size ? size - position : 0;
    const std::size_t wantItems =
        step.itemSize == 0 ? 0 : std::min<std::uint64_t>(step.count, available / step.itemSize);
    EXPECT_EQ(fromFile[i].first, wantItems);
    EXPECT_EQ(fromFile[i].second,
              content.substr(std::min<std::uint64_t>(position, size), wantItems * step.itemSize));
    EXPECT_EQ(fromMemory[i], fromFile[i]);
    // The bytes of an incomplete last item are consumed all the same.
    if (step.itemSize != 0 && step.count != 0) {
      position += std::min<std::uint64_t>(available, step.itemSize * step.count);
    }
  }
}

TEST(InputFile, OpensOnlyFilesThatCanBeRead) {
  const ScratchDirectory directory;
  directory.write("file", "x");
  ASSERT_EQ(::mkdir(directory.pathOf("folder").c_str(), 0755), 0);
  EXPECT_TRUE(InputFile::open(directory.pathOf("file")).has_value());
  EXPECT_FALSE(InputFile::open(directory.pathOf("missing")).has_value());
  EXPECT_FALSE(InputFile::open(directory.pathOf("folder")).has_value());
  std::optional<InputFile> file = InputFile::open(directory.pathOf("file"));
  EXPECT_TRUE(file->close());
  char byte = 0;
  EXPECT_EQ(file->read(&byte, 1, 1), 0u) << "a closed file reads nothing";
}

TEST(FileIdentity, TellsWhenTwoNamesDenoteOneFile) {
  const ScratchDirectory directory;
  directory.write("a", "same");
  directory.write("b", "same");
  ASSERT_EQ(::link(directory.pathOf("a").c_str(), directory.pathOf("hard").c_str()), 0);
  ASSERT_EQ(::symlink("a", directory.pathOf("soft").c_str()), 0);
  const auto a = identityOfPath(directory.pathOf("a"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(identityOfPath(directory.pathOf("hard")), a);
  EXPECT_EQ(identityOfPath(directory.pathOf("soft")), a);
  EXPECT_EQ(identityOfPath(directory.path() + "/./a"), a);
  EXPECT_NE(identityOfPath(directory.pathOf("b")), a);
  EXPECT_FALSE(identityOfPath(directory.pathOf("missing")).has_value());
  EXPECT_EQ(InputFile::open(directory.pathOf("soft"))->identity(), a);
}

TEST(OutputFile, ReplacesTheFileWithEveryByteUnchangedOnlyWhenClosed) {
  const ScratchDirectory directory;
  directory.write("out", "an older, longer content");
  std::optional<OutputFile> file = OutputFile::create(directory.pathOf("out"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(directory.read("out"), "an older, longer content") << "untouched until complete";
  const std::string big = patternBytes(3 * OutputFile::kBufferSize + 17);
  EXPECT_EQ(file->write("\n\x1A\r", 3), 3u);
  EXPECT_EQ(file->putChar(0xFF), 0xFF) << "0xFF is a byte, not the end-of-file value";
  EXPECT_EQ(file->putChar(0), 0);
  EXPECT_EQ(file->putChar(-1), 0xFF) << "the low byte is written";
  EXPECT_EQ(file->write(big.data(), big.size()), big.size());
  EXPECT_EQ(file->write("", 0), 0u);
  EXPECT_TRUE(file->close());
  EXPECT_EQ(directory.read("out"), std::string("\n\x1A\r\xFF\x00\xFF", 6) + big);
  EXPECT_EQ(directory.entries(), std::vector<std::string>{"out"}) << "no temporary file left";
  EXPECT_FALSE(OutputFile::create(directory.pathOf("no/such/folder")).has_value());
}

// A run killed outright leaves its temporary file; the process id in its name lets a later
// run tell whether its writer is gone.
TEST(OutputFile, TheTemporaryFileIsHiddenBesideTheTargetAndNamesItsProcess) {
  const ScratchDirectory directory;
  std::optional<OutputFile> file = OutputFile::create(directory.pathOf("out.mag"));
  ASSERT_TRUE(file.has_value());
  const std::vector<std::string> names = directory.entries();
  ASSERT_EQ(names.size(), 1u);
  const std::string prefix = ".out.mag." + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(names[0].starts_with(prefix)) << names[0];
  EXPECT_EQ(names[0].size(), prefix.size() + 8 + 5) << names[0];
  EXPECT_TRUE(names[0].ends_with(".part")) << names[0];
  EXPECT_TRUE(file->close());
  EXPECT_EQ(directory.entries(), std::vector<std::string>{"out.mag"});
}

// The run relies on this after a failure: an output that is not closed leaves the file as it
// was (or no file), and no temporary file.
TEST(OutputFile, AnUnfinishedFileLeavesTheTargetAsItWas) {
  const ScratchDirectory directory;
  directory.write("old", "the older file");
  for (const char* name : {"old", "new"}) {
    SCOPED_TRACE(name);
    {
      std::optional<OutputFile> file = OutputFile::create(directory.pathOf(name));
      ASSERT_TRUE(file.has_value());
      file->write("lost", 4);
      ASSERT_TRUE(file->flush());
      std::optional<OutputFile> moved = std::move(file);
    }
    std::optional<OutputFile> discarded = OutputFile::create(directory.pathOf(name));
    discarded->write(std::string(3 * OutputFile::kBufferSize, 'x').data(),
                     3 * OutputFile::kBufferSize);
    discarded->discard();
    EXPECT_FALSE(discarded->close()) << "nothing is put in place after a discard";
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"old"});
    EXPECT_EQ(directory.read("old"), "the older file");
  }
}

// What a replaced file keeps: its permission bits, and the link that led to it.
TEST(OutputFile, AReplacedFileKeepsItsModeAndItsLinks) {
  const ScratchDirectory directory;
  ASSERT_EQ(::mkdir(directory.pathOf("real").c_str(), 0755), 0);
  directory.write("real/pic.mag", "old");
  ASSERT_EQ(::chmod(directory.pathOf("real/pic.mag").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real/pic.mag", directory.pathOf("link.mag").c_str()), 0);
  ASSERT_EQ(::symlink("real/missing.mag", directory.pathOf("dangling.mag").c_str()), 0);
  for (const char* name : {"link.mag", "dangling.mag"}) {
    SCOPED_TRACE(name);
    std::optional<OutputFile> file = OutputFile::create(directory.pathOf(name));
    ASSERT_TRUE(file.has_value());
    file->write("new", 3);
    EXPECT_TRUE(file->close());
    struct stat info {};
    ASSERT_EQ(::lstat(directory.pathOf(name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is still a link";
    EXPECT_EQ(directory.read(name), "new");
  }
  struct stat info {};
  ASSERT_EQ(::stat(directory.pathOf("real/pic.mag").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(directory.read("real/missing.mag"), "new");
}

// /dev/full takes nothing: a failure shows only when the buffer is passed on.
TEST(OutputFile, ShowsAFullMediumWhenTheBufferIsPassedOn) {
  struct Case {
    const char* situation;
    std::size_t writeSize;      // bytes per write
    std::size_t acceptedBytes;  // bytes the writes report before the first failure
  };
  const Case cases[] = {
      {"one byte at a time", 1, OutputFile::kBufferSize},
      {"pairs", 2, OutputFile::kBufferSize},
      {"odd pieces", 5,
       OutputFile::kBufferSize},  // the piece that overflows the buffer is taken in part
      {"a whole buffer at once", OutputFile::kBufferSize, 0},  // goes straight to the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    std::optional<OutputFile> file = OutputFile::create("/dev/full");
    ASSERT_TRUE(file.has_value());
    const std::string piece(c.writeSize, 'p');
    std::size_t accepted = 0;
    for (int i = 0; i < 1000000; ++i) {
      const std::size_t written = file->write(piece.data(), piece.size());
      accepted += written;
      if (written < piece.size()) break;
    }
    EXPECT_EQ(accepted, c.acceptedBytes);
    EXPECT_EQ(file->write("x", 1), 0u) << "nothing more after a failure";
    EXPECT_EQ(file->putChar('x'), -1);
    EXPECT_FALSE(file->close());
  }
}

// writeRuns takes the runs as write() of each in turn would: the same bytes, the same held
// in the buffer after them, and on a medium that takes nothing (/dev/full) a failure exactly
// when those writes would pass something on.
TEST(OutputFile, WritesRunsAsAWriteOfEachRunWould) {
  constexpr std::size_t kBuffer = OutputFile::kBufferSize;
  struct Case {
    const char* situation;
    std::size_t lead;  // bytes written before the runs
    std::vector<std::size_t> runs;
  };
  const Case cases[] = {
      {"no runs", 100, {}},
      {"empty runs", 0, {0, 0}},
      {"one small run", 100, {10}},
      {"the buffer filled exactly: held, not passed on", 100, {kBuffer - 100}},
      {"one byte beyond a full buffer", 100, {kBuffer - 100, 1}},
      {"whole buffers straight from an empty buffer", 0, {3 * kBuffer, 5}},
      {"a large run after buffered bytes", kBuffer - 1, {3 * kBuffer + 7}},
      {"runs of every kind", 300, {100, 200000, kBuffer, 3, 0, 2 * kBuffer - 1}},
      {"many small runs", 5, std::vector<std::size_t>(300, 997)},
      // The file gets at most 1 MiB a call: runs that cross that, one run of several
      // calls, and more pieces than one call takes.
      {"runs beyond the largest write", 10, {700000, 700000, 1500000, kBuffer, 3}},
      {"pieces beyond what one call takes", 0, std::vector<std::size_t>(3000, 700)},
  };
  const ScratchDirectory directory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    std::size_t total = 0;
    for (const std::size_t size : c.runs) total += size;
    // The runs lie apart in memory, each behind a gap of 16 bytes.
    const std::string source = patternBytes(total + 16 * c.runs.size() + c.lead);
    const std::string lead = source.substr(0, c.lead);
    std::vector<std::span<const unsigned char>> runs;
    std::string expected = lead;
    std::size_t at = c.lead;
    for (const std::size_t size : c.runs) {
      at += 16;
      runs.emplace_back(reinterpret_cast<const unsigned char*>(source.data()) + at, size);
      expected.append(source, at, size);
      at += size;
    }

    std::optional<OutputFile> each = OutputFile::create(directory.pathOf("each"));
    std::optional<OutputFile> gathered = OutputFile::create(directory.pathOf("gathered"));
    ASSERT_TRUE(each && gathered);
    each->write(lead.data(), lead.size());
    gathered->write(lead.data(), lead.size());
    for (const auto run : runs) EXPECT_EQ(each->write(run.data(), run.size()), run.size());
    EXPECT_EQ(gathered->writeRuns(runs), total);
    EXPECT_EQ(gathered->buffered(), each->buffered());
    EXPECT_TRUE(each->close());
    EXPECT_TRUE(gathered->close());
    EXPECT_EQ(directory.read("gathered"), expected);
    EXPECT_EQ(directory.read("each"), expected);

    std::optional<OutputFile> eachFull = OutputFile::create("/dev/full");
    std::optional<OutputFile> gatheredFull = OutputFile::create("/dev/full");
    ASSERT_TRUE(eachFull && gatheredFull);
    eachFull->write(lead.data(), lead.size());
    gatheredFull->write(lead.data(), lead.size());
    bool eachFailed = false;
    for (const auto run : runs) {
      if (eachFull->write(run.data(), run.size()) != run.size()) {
        eachFailed = true;
        break;
      }
    }
    EXPECT_EQ(gatheredFull->writeRuns(runs) != total, eachFailed);
  }
}

TEST(OutputFile, CloseReportsBytesThatCouldNotBePassedOn) {
  std::optional<OutputFile> file = OutputFile::create("/dev/full");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->write("tiny", 4), 4u) << "held in the buffer: no failure yet";
  EXPECT_EQ(file->putChar(0x1A), 0x1A);
  EXPECT_FALSE(file->close());

  std::optional<OutputFile> empty = OutputFile::create("/dev/full");
  EXPECT_TRUE(empty->close()) << "nothing to pass on, nothing failed";
}

TEST(MemoryOutput, FailsOnceItsCapacityIsReached) {
  MemoryOutput output(5);
  EXPECT_EQ(output.write("abc", 3), 3u);
  EXPECT_EQ(output.putChar(0xFF), 0xFF);
  EXPECT_EQ(output.write("xyz", 3), 1u);
  EXPECT_EQ(output.putChar('q'), -1);
  EXPECT_FALSE(output.close());
  EXPECT_EQ(output.bytes(), (std::vector<unsigned char>{'a', 'b', 'c', 0xFF, 'x'}));
  MemoryOutput roomy;
  EXPECT_EQ(roomy.putChar(0xFF), 0xFF);
  EXPECT_TRUE(roomy.close());
}

}  // namespace
}  // namespace veldrin
