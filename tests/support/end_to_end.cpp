/*
 * Makes input pictures for the converter, runs it and examines what it leaves behind. Pixels from
 * noisePixels can go into buildTinyTiff, whose bytes a test writes to its scratch folder before
 * runLeavingInputs starts the converter there. The remaining helpers read numbers out of result
 * files and describe the first wrong pixel. Impossible requests throw, while failed checks on a
 * run are reported through gtest.
 */
#include "support/end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "platform/console.h"
#include "support/tiff_builder.h"

namespace veldrin::end_to_end {

std::string buildTinyTiff(int width, int height, const std::vector<unsigned char>& pixels,
                          std::size_t missingBytes) {
  const std::size_t imageBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (!pixels.empty() && pixels.size() != imageBytes) {
    throw std::invalid_argument("pixel count does not match width x height");
  }
  if (missingBytes > imageBytes) throw std::invalid_argument("cut longer than the image data");
  std::vector<std::uint16_t> colours(768);
  for (std::uint16_t n = 0; n < 256; ++n) {
    // TIFF stores all reds, then all greens, then all blues. Times 257 repeats a byte in both
    // halves, so 255 becomes 65535; the blue halves first, so n = 5 gives 2 * 257 = 514.
    colours[n] = static_cast<std::uint16_t>(n * 257);
    colours[256 + n] = static_cast<std::uint16_t>((255 - n) * 257);
    colours[512 + n] = static_cast<std::uint16_t>(n / 2 * 257);
  }
  // The colour map's block comes first, so the image data end the file and can be cut short.
  test::TiffBuilder builder;
  builder.colourMap(colours).image(
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
      pixels.empty() ? std::vector<unsigned char>(imageBytes, 7) : pixels);
  const std::vector<unsigned char> built = builder.build();
  // As the cut is at most imageBytes, this also leaves at least 1024 bytes in the result.
  if (built.size() < 1024 + imageBytes)
    throw std::logic_error("the image data do not end the file");
  return std::string(built.begin(), built.end() - static_cast<std::ptrdiff_t>(missingBytes));
}

std::vector<unsigned char> noisePixels(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  for (unsigned char& pixel : pixels) pixel = static_cast<unsigned char>(random() & 0xFF);
  return pixels;
}

std::string bannerBytes() { return "TIFF to MAG file converter Ver 1.05\r\n"; }

ProgramOutcome runLeavingInputs(const ScratchDirectory& directory,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& inputs,
                                const std::vector<std::string>& environment) {
  std::vector<std::string> before;
  // Read before the run, since afterwards there is nothing left to compare with.
  for (const std::string& name : inputs) before.push_back(directory.read(name));
  ProgramOutcome outcome = runVeldrin(directory, arguments, environment);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_TRUE(directory.exists(inputs[i])) << inputs[i] << " is gone";
    if (directory.exists(inputs[i])) {
      EXPECT_EQ(directory.read(inputs[i]), before[i]) << inputs[i] << " was changed";
    }
  }
  EXPECT_EQ(outcome.errors, "") << "everything goes to standard output";
  return outcome;
}

std::string firstDifference(const std::vector<unsigned char>& got,
                            const std::vector<unsigned char>& want, std::int32_t width) {
  // Sizes come first because std::mismatch would read past the end of a shorter want.
  if (got.size() != want.size()) {
    return std::to_string(got.size()) + " pixels instead of " + std::to_string(want.size());
  }
  const auto at = std::mismatch(got.begin(), got.end(), want.begin());
  if (at.first == got.end()) return "";
  // At width 8, index 11 is reported as "3,1". The width is raised to at least 1 to avoid dividing
  // by zero.
  const auto index = static_cast<std::size_t>(at.first - got.begin());
  const auto columns = static_cast<std::size_t>(std::max(width, 1));
  return std::to_string(index % columns) + "," + std::to_string(index / columns) + ": got " +
         std::to_string(*at.first) + ", want " + std::to_string(*at.second);
}

std::uint16_t word16At(const std::string& bytes, std::size_t position) {
  if (position + 2 > bytes.size())
    throw std::out_of_range("16-bit number past the end of the file");
  // Through unsigned char, since a signed char of 0x80 or more would set the upper bits. Bytes 34
  // 12 give 0x1234.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[position]) |
                                    static_cast<unsigned char>(bytes[position + 1]) << 8);
}

std::uint32_t word32At(const std::string& bytes, std::size_t position) {
  // The low half comes first, and both halves are bounds-checked by word16At. The cast precedes
  // the shift so that a high half from 0x8000 up does not overflow int.
  return word16At(bytes, position) | static_cast<std::uint32_t>(word16At(bytes, position + 2))
                                         << 16;
}

}  // namespace veldrin::end_to_end
