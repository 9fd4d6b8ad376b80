#include "encoder/flag_a_pass.h"

#include <cstdint>
#include <vector>

namespace veldrin {

void runFlagAPass(const EncoderGeometry& geometry, Console& console, ImageStore& store,
                  MagHeader& header) {
  const std::size_t q = geometry.flagBytesPerLine();
  // The raw flag bytes of the line above; the line above the first counts as all zeros.
  std::vector<unsigned char> previousFlag(q, 0);
  unsigned char* const flagB = store.flagB.data();
  std::size_t flagBCursor = 0;      // next raw flag byte to read
  std::size_t flagBPackCursor = 0;  // next packed byte; never passes flagBCursor
  std::size_t flagACursor = 0;      // flag A byte that receives the current bit
  unsigned char flagBit = 0x80;
  std::uint32_t flagBSize = 0;
  store.flagA[flagACursor] = 0;
  store.flagACount = 0;

  console.print("\nフラグＡを生成しています。\n");
  for (std::size_t y = 0; y < geometry.height; ++y) {
    for (std::size_t i = 0; i < q; ++i) {
      const unsigned char raw = flagB[flagBCursor++];
      const auto value = static_cast<unsigned char>(raw ^ previousFlag[i]);
      previousFlag[i] = raw;
      // Written even when zero: that byte may become the pad byte behind the packed bytes.
      flagB[flagBPackCursor] = value;
      if (value != 0) {
        ++flagBPackCursor;
        ++flagBSize;
        store.flagA[flagACursor] = static_cast<unsigned char>(store.flagA[flagACursor] | flagBit);
      }
      flagBit = static_cast<unsigned char>(flagBit >> 1);
      if (flagBit == 0) {
        flagBit = 0x80;
        store.flagA[++flagACursor] = 0;
        ++store.flagACount;
      }
    }
  }
  header.flagBSize = flagBSize;
}

}  // namespace veldrin
