/*
 * Builds MAG files from the layout, moves whole files to and from disk, and runs a program in a
 * child process for the tests. Both MAG builders take everything up to the palette from magHead
 * and append flags and pixels themselves, so the offsets they put into the header must match the
 * bytes they add afterwards. runProgram sends the child's output to files in a scratch folder of
 * its own and reads them back once the child has ended.
 */
#include "preview/preview_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "mag/mag_header.h"
#include "support/program_run.h"

namespace veldrin::test {

RgbPalette scrambledPalette() {
  RgbPalette palette{};
  for (int i = 0; i < 256; ++i) {
    // The three values differ for every i: i + (255 - i) is odd, 6i + 3 is odd, and 8i = 252
    // modulo 256 has no solution. Entry 10 is (10, 245, 73).
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                  static_cast<std::uint8_t>((i * 7 + 3) & 0xFF)};
  }
  return palette;
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers opening and
  // writing.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::optional<std::vector<unsigned char>> readFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

namespace {

// The signature block, the user name field, the terminator, the header and the palette.
std::vector<unsigned char> magHead(const MagHeader& header, const RgbPalette& palette) {
  std::vector<unsigned char> file;
  // These 13 bytes, the 18 of the user name and the terminator put the header at file offset 32.
  const std::string signature = "MAKI02  ZOLT ";
  const std::string userName = "ALICE             ";  // 18 bytes, blank-filled
  file.insert(file.end(), signature.begin(), signature.end());
  file.insert(file.end(), userName.begin(), userName.end());
  file.push_back(0x1A);
  const auto headerBytes = header.toBytes();
  file.insert(file.end(), headerBytes.begin(), headerBytes.end());
  for (const auto& entry : palette) {
    file.push_back(entry[1]);  // green first
    file.push_back(entry[0]);
    file.push_back(entry[2]);
  }
  return file;
}

}  // namespace

std::vector<unsigned char> storedMag(std::uint16_t width, std::uint16_t height,
                                     const std::vector<std::uint8_t>& pixels,
                                     const RgbPalette& palette) {
  // Rounds the line up to a multiple of 4 pixels: 98 becomes 100, 64 stays 64.
  const std::size_t stored = (std::size_t{width} + 3) / 4 * 4;
  // One flag A bit stands for four stored pixels: 100 x 40 gives 25 * 40 = 1000 bits, so 125
  // bytes, padded to an even 126.
  const std::size_t flagBits = stored / 4 * height;
  const std::size_t flagABytes = (flagBits + 7) / 8;
  const std::size_t flagASection = flagABytes + flagABytes % 2;
  MagHeader header;
  header.screenMode = kScreenMode256;
  // The header holds the last column and line, not the size, so width and height must be at least
  // 1.
  header.xEnd = static_cast<std::uint16_t>(width - 1);
  header.yEnd = static_cast<std::uint16_t>(height - 1);
  header.flagAOffset = kFlagAOffset;
  header.flagBOffset = static_cast<std::uint32_t>(kFlagAOffset + flagASection);
  header.flagBSize = 0;
  header.pixelDataOffset = header.flagBOffset;
  header.pixelDataSize = static_cast<std::uint32_t>(stored * height);
  std::vector<unsigned char> file = magHead(header, palette);
  file.resize(file.size() + flagASection, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const auto line = pixels.begin() + static_cast<std::ptrdiff_t>(y * width);
    file.insert(file.end(), line, line + width);
    file.resize(file.size() + (stored - width), 0);
  }
  return file;
}

std::vector<unsigned char> oneColourMag(std::uint8_t colour, const RgbPalette& palette) {
  MagHeader header;
  header.screenMode = kScreenMode256;
  header.xEnd = 7;
  header.yEnd = 1;
  // Offsets count from the header: flag B at 802 takes 3 bytes and a pad byte, and the pixels at
  // 806 end at 808, which is 840 in the file.
  header.flagAOffset = 800;
  header.flagBOffset = 802;
  header.flagBSize = 3;
  header.pixelDataOffset = 806;
  header.pixelDataSize = 2;
  std::vector<unsigned char> file = magHead(header, palette);
  const unsigned char flags[] = {0xE0, 0x00, 0x01, 0x11, 0x40, 0x00};  // flag A, flag B
  file.insert(file.end(), std::begin(flags), std::end(flags));
  file.push_back(colour);
  file.push_back(colour);
  return file;
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder, std::optional<std::uint64_t> fileSizeLimit) {
  const ScratchDirectory capture;  // outside `folder`, so the run's own files stay apart
  const std::string outPath = capture.pathOf("out");
  const std::string errPath = capture.pathOf("err");
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // The child leaves through _exit when a step fails, so it never runs on into the test code.
    // The capture files are opened before chdir; execv comes after it, so a relative program path
    // is looked up in `folder`.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(folder.c_str()) != 0) {
      ::_exit(127);
    }
    if (fileSizeLimit) {
      // The limit holds for the captured output and error files as well, not just for the files
      // the program creates.
      const rlimit limit{static_cast<rlim_t>(*fileSizeLimit), static_cast<rlim_t>(*fileSizeLimit)};
      ::signal(SIGXFSZ, SIG_IGN);  // kept across exec: a write past the limit fails instead
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wait = 0;
  // A signal can interrupt the wait; without the retry the status would be read before the child
  // has ended.
  while (::waitpid(child, &wait, 0) < 0 && errno == EINTR) {
  }
  ProgramResult result;
  if (WIFEXITED(wait)) result.status = WEXITSTATUS(wait);
  if (WIFSIGNALED(wait)) result.signal = WTERMSIG(wait);
  const auto out = readFileBytes(outPath);
  const auto err = readFileBytes(errPath);
  if (out) result.out.assign(out->begin(), out->end());
  if (err) result.err.assign(err->begin(), err->end());
  return result;
}

}  // namespace veldrin::test
