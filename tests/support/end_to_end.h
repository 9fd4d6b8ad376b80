#pragma once
// Shared pieces of the converter's end-to-end tests: small TIFF files, the console bytes a
// run is expected to print, and a run that checks its input files are left alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/console_bytes.h"
#include "support/program_run.h"

namespace veldrin::end_to_end {

using test::consoleBytes;
using test::withCrLf;

/// A small uncompressed 8-bit TIFF file, little-endian, one strip, longer than 1024 bytes,
/// with a colour map whose entry n is (n, 255 - n, n / 2). `pixels` holds width x height
/// palette indices line by line (empty: every pixel is 7); the image data end the file, and
/// `missingBytes` are cut off their end.
std::string buildTinyTiff(int width = 8, int height = 2,
                          const std::vector<unsigned char>& pixels = {},
                          std::size_t missingBytes = 0);

/// Pixels of random noise in all 256 colours, the same for the same seed.
std::vector<unsigned char> noisePixels(int width, int height, unsigned seed);

/// The banner line every run begins with, as console bytes.
std::string bannerBytes();

/// An environment that gives the user name the run prints, so runs are reproducible.
inline const std::vector<std::string> kTestEnvironment = {"USER=tester"};

/// Runs the converter in `directory` and checks (with gtest) that every file named in
/// `inputs` holds the same bytes afterwards as before, and that nothing went to stderr.
ProgramOutcome runLeavingInputs(const ScratchDirectory& directory,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& inputs,
                                const std::vector<std::string>& environment = kTestEnvironment);

/// Where two pictures of palette indices first differ, as "x,y: got a, want b"; empty when
/// they are the same.
std::string firstDifference(const std::vector<unsigned char>& got,
                            const std::vector<unsigned char>& want, std::int32_t width);

/// Little-endian 16-bit number at a byte position of a file.
std::uint16_t word16At(const std::string& bytes, std::size_t position);
/// Little-endian 32-bit number at a byte position of a file.
std::uint32_t word32At(const std::string& bytes, std::size_t position);

}  // namespace veldrin::end_to_end
