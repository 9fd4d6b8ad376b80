// Fuzz target: veldrin-import's pipeline on one picture held in memory, with the limits set
// low so that every run is quick: loaded (or refused with a Failure that names it),
// reduced to a palette and encoded, and the MAG file decodes to exactly the picture.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "core/messages.h"
#include "fuzz/fuzz_check.h"
#include "import/mag_output.h"
#include "import/picture_loading.h"
#include "import/quantizing.h"
#include "mag/mag_decoder.h"

namespace veldrin::fuzz {
namespace {

void checkImport(std::span<const unsigned char> bytes) {
  import::LoadRequest request;
  request.maxPixels = 1 << 16;
  request.fit = std::array<std::uint32_t, 2>{160, 100};
  // Pixels of the 200-line screen for some inputs, chosen likewise: the exact size that
  // shapes them takes other ways through libvips.
  if (bytes.size() % 5 == 0) request.aspect = PixelAspect{5, 12};
  // Both ways of taking damage, chosen by the input itself so that a finding reproduces.
  request.acceptDamaged = bytes.size() % 2 == 1;
  import::LoadedPicture loaded;
  try {
    loaded = import::loadPictureFromMemory(bytes, "fuzz.pic", request);
  } catch (const Failure& failure) {
    require(failure.status() == ExitStatus::kRefused, "a failure of memory that is no refusal");
    require(failure.text().rfind("'fuzz.pic' ", 0) == 0, "a refusal that does not name the file");
    require(failure.text().find('\n') == std::string::npos, "a refusal of more than one line");
    return;
  }
  const import::RgbaPicture& picture = loaded.picture;
  require(picture.width >= 1 && picture.width <= 160, "a width outside the box");
  require(picture.height >= 1 && picture.height <= 100, "a height outside the box");
  require(picture.rgba.size() == std::size_t{picture.width} * picture.height * 4,
          "pixels for another size");
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) {
    require(picture.rgba[i] == 255, "a pixel left transparent");
  }
  require(loaded.warning.empty() || loaded.warning.rfind("fuzz.pic: warning: ", 0) == 0,
          "a warning line that does not name the file");

  const import::PalettePicture reduced =
      import::quantize(picture, import::QuantizeRequest{bytes.size() % 3 == 0 ? 16 : 256, 1.0f});
  const std::vector<unsigned char> mag = import::encodeMagFile(reduced, MagFields());
  const auto decoded = decodeMag(mag);
  if (const auto* damage = std::get_if<std::string>(&decoded)) {
    std::fprintf(stderr, "the decoder says: %s\n", damage->c_str());
    require(false, "the MAG file written does not decode");
  }
  const DecodedMag& back = std::get<DecodedMag>(decoded);
  require(static_cast<std::uint32_t>(back.width) == reduced.width, "decoded width");
  require(static_cast<std::uint32_t>(back.height) == reduced.height, "decoded height");
  require(back.pixels == reduced.indices, "decoded pixels differ from the picture");
}

}  // namespace
}  // namespace veldrin::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  if (!veldrin::import::startPictureLoading("fuzz_import", error)) {
    std::fprintf(stderr, "cannot start libvips: %s\n", error.c_str());
    std::abort();
  }
  veldrin::import::startQuantizing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    veldrin::fuzz::checkImport({data, size});
  } catch (const veldrin::import::QuantizeFailure& failure) {
    std::fprintf(stderr, "libimagequant says: %s\n", failure.text.c_str());
    veldrin::fuzz::require(false, "a loaded picture that cannot be reduced");
  }
  return 0;
}
