/*
 * Opens paths of several kinds through ReadableInput and checks what comes back: the whole bytes
 * of a regular file, or a Problem for anything else. Each test makes its files in a
 * ScratchDirectory of its own, opens them by path, then reads with readUpTo or maps with mapWhole.
 * A refusal is told by an errno value, or by a file kind when that value is 0.
 */
#include "platform/file_kind.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace veldrin {
namespace {

TEST(ReadableInput, ReadsARegularFileWholeAndStopsAtTheBoundAskedFor) {
  const ScratchDirectory folder;
  std::string bytes(200'000, '\0');
  // The pattern repeats only after 251 bytes, which shares no factor with a power of two, so a
  // block lost or read twice at a buffer boundary shows up as a mismatch.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 251);
  folder.write("picture", bytes);
  ReadableInput input;
  ReadableInput::Problem problem;
  ASSERT_TRUE(ReadableInput::open(folder.pathOf("picture"), input, problem));
  EXPECT_FALSE(input.isStream());
  EXPECT_EQ(input.size(), bytes.size());
  std::vector<unsigned char> read;
  ASSERT_TRUE(input.readUpTo(read, 70'000));  // a part, as a stream's signature is read
  EXPECT_EQ(read.size(), 70'000u);
  // The second call goes on where the first stopped and keeps the 70,000 bytes already in the
  // vector, so it ends with all 200,000.
  ASSERT_TRUE(input.readUpTo(read, 1'000'000));  // the rest: the end comes first
  EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
}

TEST(ReadableInput, MapsARegularFileWholeAndAnEmptyOneAsNothing) {
  const ScratchDirectory folder;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""}, {"small", "P6\n1 1\n255\nabc"}, {"pages", std::string(3 * 4096 + 5, 'q')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write(c.name, c.bytes);
    ReadableInput input;
    ReadableInput::Problem problem;
    ASSERT_TRUE(ReadableInput::open(folder.pathOf(c.name), input, problem));
    std::span<const unsigned char> mapped;
    ASSERT_TRUE(input.mapWhole(mapped));
    EXPECT_EQ(std::string(mapped.begin(), mapped.end()), c.bytes);
    // Moved, the mapping goes along and stays valid.
    ReadableInput moved = std::move(input);
    // The span was taken before the move, so this compares through the old addresses.
    EXPECT_EQ(std::string(mapped.begin(), mapped.end()), c.bytes);
  }
}

// Every name that is no regular file is refused at once, by its kind: a FIFO without a
// writer and a device never make the open wait or the reading run for ever.
TEST(ReadableInput, RefusesEveryOtherKindAtOnceWithoutWaiting) {
  const ScratchDirectory folder;
  ASSERT_EQ(::mkfifo(folder.pathOf("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.pathOf("folder").c_str(), 0700), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder.pathOf("socket");
  // Strictly less, because the copy below takes the terminating zero as well.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    // With 0 the name is refused for its kind, and kind and words are checked; any other value is
    // the errno expected, and the kind is left unchecked.
    int error;
    FileKind kind;
    const char* words;
  };
  const Case cases[] = {
      {folder.pathOf("fifo"), 0, FileKind::kFifo, "a FIFO"},
      {folder.pathOf("folder"), 0, FileKind::kFolder, "a folder"},
      {"/dev/zero", 0, FileKind::kCharacterDevice, "a device"},
      {socketPath, ENXIO, FileKind::kOther, ""},  // a socket cannot even be opened
      {folder.pathOf("missing"), ENOENT, FileKind::kOther, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    ReadableInput input;
    ReadableInput::Problem problem;
    EXPECT_FALSE(ReadableInput::open(c.path, input, problem));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(problem.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(problem.kind, c.kind);
      EXPECT_STREQ(describeKind(problem.kind), c.words);
    }
  }
  ::close(sock);
}

}  // namespace
}  // namespace veldrin
