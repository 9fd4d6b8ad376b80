#include "import/bounded_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "import/loader_choice.h"

namespace veldrin::import {
namespace {

// Enough of the start of a stream to tell its kind by its signature.
constexpr std::size_t kSignatureBytes = 1 << 16;
// Room beyond the pixels themselves for what a picture file may carry besides them
// (colour profiles, EXIF and XMP data, a thumbnail).
constexpr std::uint64_t kMetadataAllowance = 16 << 20;

}  // namespace

std::uint64_t byteLimitFor(std::uint64_t maxPixels) {
  const std::uint64_t most = (std::numeric_limits<std::uint64_t>::max() - kMetadataAllowance) / 8;
  return std::min(maxPixels, most) * 8 + kMetadataAllowance;
}

Failure tooManyBytes(const Naming& naming, const std::string& holds, std::uint64_t maxPixels) {
  return refused(naming.sentence + " holds " + holds + ", more than a picture of at most " +
                 std::to_string(maxPixels) + " pixels needs; --max-pixels N raises the limit");
}

std::span<const unsigned char> readWithinBounds(const std::string& name, std::uint64_t maxPixels,
                                                ReadableInput& input,
                                                std::vector<unsigned char>& read) {
  const Naming naming = namingOf(name);
  ReadableInput::Problem problem;
  if (!ReadableInput::open(name, input, problem)) {
    if (problem.error != 0) {
      throw Failure{ExitStatus::kOpen,
                    "cannot open " + naming.sentence + ": " + std::strerror(problem.error)};
    }
    throw Failure{ExitStatus::kOpen, "cannot read " + naming.sentence + ": it is " +
                                         describeKind(problem.kind) +
                                         "; veldrin-import reads regular files and - (standard "
                                         "input)"};
  }
  const std::uint64_t limit = byteLimitFor(maxPixels);
  if (input.size() > limit) {
    throw tooManyBytes(naming, std::to_string(input.size()) + " bytes", maxPixels);
  }
  const auto readFailed = [&] {
    return Failure{ExitStatus::kOpen,
                   "cannot read " + naming.sentence + ": " + std::strerror(errno)};
  };
  if (!input.isStream()) {
    std::span<const unsigned char> whole;
    if (!input.mapWhole(whole)) throw readFailed();
    return whole;
  }
  // The kind first, from the signature: a stream of no picture is refused at once.
  if (!input.readUpTo(read, kSignatureBytes)) throw readFailed();
  if (read.empty()) throw refused(naming.sentence + " is empty: it holds no picture");
  {
    WarningLog unheard;  // the whole picture is looked at again
    const WarningScope scope(unheard);
    const std::optional<Loader> loader = findLoader(read);
    if ((!loader || loader->kind == nullptr) && !hasPictureSignature(read)) {
      throw refused(naming.sentence +
                    " is not a picture that can be read: it is of no kind veldrin-import reads");
    }
  }
  if (!input.readUpTo(read, static_cast<std::size_t>(std::min<std::uint64_t>(
                                limit + 1, std::numeric_limits<std::size_t>::max())))) {
    throw readFailed();
  }
  if (read.size() > limit) {
    throw tooManyBytes(naming, "more than " + std::to_string(limit) + " bytes", maxPixels);
  }
  return read;
}

}  // namespace veldrin::import
