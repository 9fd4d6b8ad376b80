/*
 * Turns a picture's lines into the flag A, flag B and pixel data sections of a MAG image, in bands
 * on several threads where that pays, else on one. The geometry comes first, as the thread count
 * and both passes are derived from it. The passes fill the store or the band output and set the
 * header's sizes. The sections are views into that memory, so they are built last, once flagBSize
 * is known.
 */
#include "encoder/encoder.h"

#include <algorithm>

#include "core/messages.h"
#include "encoder/bands/band_encoder.h"
#include "encoder/copy_search.h"
#include "encoder/flag_a_pass.h"
#include "encoder/flag_b_pass.h"
#include "platform/processor.h"

namespace veldrin {

EncoderGeometry encoderGeometry(const PictureGeometry& picture) {
  EncoderGeometry geometry;
  geometry.paddedWidth = picture.paddedWidth;
  geometry.height = picture.height;
  geometry.ownWidth = std::min(picture.ownBytes(), picture.paddedWidth);
  // The band encoder's scratch line holds kMaxColumns bytes plus slack, so a wider line must be
  // refused before any encoding starts.
  if (geometry.paddedWidth > kMaxColumns) throw Failure(Message::kTooWide);
  return geometry;
}

std::vector<LineKernel> availableLineKernels() {
  // Order matters: encodeImage takes the last entry as its default, so the portable kernel stays
  // first and a preferred one goes behind it.
  std::vector<LineKernel> kernels{LineKernel::kPortable};
  const ProcessorFeatures features = processorFeatures();
  if (avx2LineKernelBuilt() && features.avx2 && features.popcnt && features.bmi) {
    kernels.push_back(LineKernel::kAvx2);
  }
  return kernels;
}

MagSections encodedSections(const EncoderGeometry& geometry, const ImageStore& store,
                            const MagHeader& header) {
  const auto even = [](std::size_t n) { return n + n % 2; };
  MagSections sections;
  // The flag buffers hold two bytes more than the flags fill, so the zero that makes a
  // section even is there: flag A's after its last bit, flag B's the byte behind it.
  sections.flagA =
      std::span<const unsigned char>(store.flagA.data(), even((geometry.flagBytes() + 7) / 8));
  // The size is the header's, so the flag B pass must have set it: 5 packed bytes give a span of
  // 6.
  sections.flagB = {std::span<const unsigned char>(store.flagB.data(), even(header.flagBSize))};
  sections.pixelChunks = store.chunks();
  return sections;
}

MagSections encodedSections(const EncoderGeometry& geometry, const ImageStore& store,
                            const MagHeader& header, const BandOutput& bands) {
  if (!bands.holdsBands()) return encodedSections(geometry, store, header);
  MagSections sections;
  // Flag A lies in the store in either mode; the flag B and pixel views built along with it are
  // dropped.
  sections.flagA = encodedSections(geometry, store, header).flagA;
  sections.flagB = bands.flagB;
  if (header.flagBSize % 2 != 0) sections.flagB.emplace_back(bands.behind, 1);
  sections.pixelChunks = bands.pixelData;
  return sections;
}

unsigned encoderThreads(const EncoderGeometry& geometry, unsigned processors) {
  if (processors < kFewestProcessorsForBands) return 1;
  if (geometry.paddedWidth * geometry.height < kFewestPixelsForBands) return 1;
  // A band also encodes 128 lines above it that another band encodes: bands of fewer lines
  // than four times the work they repeat would not pay.
  const auto bands =
      static_cast<unsigned>(std::min<std::size_t>(geometry.height / 512, kMostBandThreads));
  // With 16 processors, 2000 lines give 2000 / 512 = 3 threads; under 512 lines the quotient is 0,
  // which the maximum lifts to 1.
  return std::max(1u, std::min(processors, bands));
}

EncodedImage encodeImage(LineSource& lines, const PictureGeometry& picture, Console& console,
                         ImageStore& store, MagHeader& header) {
  const EncoderGeometry geometry = encoderGeometry(picture);
  return encodeImage(lines, picture, console, store, header, availableLineKernels().back(),
                     encoderThreads(geometry, usableProcessors()));
}

EncodedImage encodeImage(LineSource& lines, const PictureGeometry& picture, Console& console,
                         ImageStore& store, MagHeader& header, LineKernel kernel,
                         unsigned threads) {
  const EncoderGeometry geometry = encoderGeometry(picture);
  EncodedImage encoded;
  // A false return has consumed no lines and changed nothing, so the single-thread path below can
  // start afresh.
  if (threads >= 2 &&
      encodeInBands(lines, geometry, console, store, header, kernel, threads, encoded.bands)) {
    encoded.sections = encodedSections(geometry, store, header, encoded.bands);
    return encoded;
  }
  FlagAPass flagA(geometry, store, kernel);
  runFlagBPass(lines, geometry, console, store, header, flagA, kernel);
  // Must follow the flag B pass, which is handed flagA and feeds it.
  flagA.finish(console, header);
  encoded.sections = encodedSections(geometry, store, header);
  return encoded;
}

}  // namespace veldrin
