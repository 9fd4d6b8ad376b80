// TIFF files written by real programs, each converted end to end: a refusal must end with
// its message and status, a conversion must decode to the expected pixels and palette.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "mag/mag_decoder.h"
#include "platform/console.h"
#include "support/end_to_end.h"

namespace veldrin {
namespace {

using namespace end_to_end;

// Ends in a slash because the paths from samples.json, such as those starting with tiff/, are
// appended directly.
const std::string kSamples = std::string(VELDRIN_SOURCE_DIR) + "/tests/fixtures/samples/";

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Unpacks a whole gzip file into memory. The unique_ptr closes the file on every way out,
// including an exception while the vector grows, and does not call gzclose when gzopen gave null.
std::vector<unsigned char> gunzip(const std::string& path) {
  const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  // gzread returns 0 at the end and -1 on an error, and both end the loop. The caller therefore
  // compares the size with width × height before using the bytes.
  for (int n; (n = gzread(file.get(), buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

const nlohmann::json& samples() {
  // Parsed on the first call and kept for the rest of the run. The list is a copy, because the
  // parsed document it is taken from is gone after this statement.
  static const nlohmann::json list =
      nlohmann::json::parse(readWhole(kSamples + "samples.json")).at("samples");
  return list;
}

TEST(RealWriterSamples, TheListNamesEveryFileOfTheFolder) {
  std::vector<std::string> listed;
  for (const nlohmann::json& sample : samples()) listed.push_back(sample.at("file"));
  std::vector<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(kSamples + "tiff")) {
    present.push_back("tiff/" + entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so both lists are sorted. Comparing them whole catches
  // a file missing on either side as well as one listed twice.
  std::sort(listed.begin(), listed.end());
  std::sort(present.begin(), present.end());
  EXPECT_EQ(listed, present);
}

TEST(RealWriterSamples, ConvertOrEndWithTheirMessage) {
  // With an empty list the loop below would check nothing and still pass.
  ASSERT_FALSE(samples().empty());
  for (const nlohmann::json& sample : samples()) {
    const std::string file = sample.at("file");
    SCOPED_TRACE(file + " (" + sample.at("writer").get<std::string>() + ")");
    const std::string name = std::filesystem::path(file).stem().string();
    // A new directory for each sample, so a MAG file from an earlier one cannot be taken for this
    // one's result.
    const ScratchDirectory directory;
    directory.write(name + ".tif", readWhole(kSamples + file));
    const ProgramOutcome outcome = runLeavingInputs(directory, {name}, {name + ".tif"});
    const nlohmann::json& expect = sample.at("expect");
    EXPECT_EQ(outcome.status, expect.at("exit_status").get<int>()) << outcome.output;
    if (expect.at("action") == "refuse") {
      // The message is the last text printed, and no MAG file is left.
      const std::string message =
          withCrLf(toShiftJis(expect.at("message").get<std::string>() + "\n"));
      // Keeps the subtraction below from wrapping around when the output is shorter than the
      // message.
      ASSERT_GE(outcome.output.size(), message.size());
      EXPECT_EQ(outcome.output.substr(outcome.output.size() - message.size()), message);
      EXPECT_EQ(directory.entries(), std::vector<std::string>{name + ".tif"});
      continue;
    }
    ASSERT_TRUE(directory.exists(name + ".mag"));
    const std::string mag = directory.read(name + ".mag");
    ASSERT_EQ(expect.at("action"), "convert");
    const auto decoded =
        decodeMag(std::span(reinterpret_cast<const unsigned char*>(mag.data()), mag.size()));
    // The string is fetched only when the check fails, which is when decoded holds the error text
    // instead of an image.
    ASSERT_TRUE(std::holds_alternative<DecodedMag>(decoded)) << std::get<std::string>(decoded);
    const DecodedMag& image = std::get<DecodedMag>(decoded);
    EXPECT_EQ(image.width, sample.at("width").get<int>());
    EXPECT_EQ(image.height, sample.at("height").get<int>());
    const std::vector<unsigned char> indices =
        gunzip(kSamples + sample.at("expected_indices").get<std::string>());
    // One byte per pixel. The product is formed in size_t, so a large picture does not overflow
    // int.
    ASSERT_EQ(indices.size(),
              sample.at("width").get<std::size_t>() * sample.at("height").get<std::size_t>());
    EXPECT_EQ(firstDifference(image.pixels, indices, image.width), "");
    const std::string palette =
        readWhole(kSamples + sample.at("expected_palette").get<std::string>());
    // 256 entries of three bytes, so the highest index used below is 3 × 255 + 2 = 767.
    ASSERT_EQ(palette.size(), 768u);
    for (std::size_t n = 0; n < 256; ++n) {
      // char may be signed, so each byte is converted to its value from 0 to 255 before it is
      // compared.
      const std::array<std::uint8_t, 3> want = {static_cast<std::uint8_t>(palette[3 * n]),
                                                static_cast<std::uint8_t>(palette[3 * n + 1]),
                                                static_cast<std::uint8_t>(palette[3 * n + 2])};
      EXPECT_EQ(image.palette[n], want) << "palette entry " << n;
    }
  }
}

}  // namespace
}  // namespace veldrin
