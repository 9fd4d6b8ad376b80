#pragma once
// What the preview tests share: whole-file reading and writing, MAG files built by hand from
// the layout, and a run of the built preview program with a limit on the file size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "preview/png_writer.h"

namespace veldrin::test {

/// A palette whose every entry has three different components, so a swapped channel shows.
RgbPalette scrambledPalette();

/// Writes bytes to a file, replacing it.
void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
/// The bytes of a file; nothing when it cannot be read.
std::optional<std::vector<unsigned char>> readFileBytes(const std::string& path);

/// The complete 840-byte MAG file of an 8 x 2 picture all of palette index `colour`: no
/// comment, origin (0, 0), flag A 0xE0, flag B 0x01 0x11 0x40 (and a pad byte), one stored
/// unit. Built byte by byte from the file layout, independently of the encoder.
std::vector<unsigned char> oneColourMag(std::uint8_t colour, const RgbPalette& palette);

/// A MAG file that stores every unit of the picture in the pixel data: flag A all zero, no
/// flag B. Valid by the layout, though the converter would find copies; it gives pictures of
/// any size and content without the encoder. `pixels` holds width x height indices; lines
/// of a width of the form 4k+2 get two zero columns.
std::vector<unsigned char> storedMag(std::uint16_t width, std::uint16_t height,
                                     const std::vector<std::uint8_t>& pixels,
                                     const RgbPalette& palette);

/// Offsets of the one-colour file: its header starts at file offset 32.
inline constexpr std::size_t kOneColourHeader = 32;

/// How a program run ended.
struct ProgramResult {
  int status = -1;  ///< exit status, or -1 when it did not exit normally
  int signal = 0;   ///< the signal that ended it, 0 when it exited
  std::string out;  ///< standard output
  std::string err;  ///< standard error
};

/// Runs a program with arguments in a folder, with standard input from /dev/null. With a
/// file size limit, writing past it fails (EFBIG) instead of ending the program.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder,
                         std::optional<std::uint64_t> fileSizeLimit = std::nullopt);

}  // namespace veldrin::test
