#pragma once
// One whole conversion of a TIFF file held in memory, through the interfaces the program
// itself uses (MemoryInput for the TIFF stream, MemoryOutput for the MAG stream), for the
// fuzz targets and the corpus generator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/messages.h"
#include "mag/mag_header.h"
#include "mag/mag_writer.h"
#include "tiff/image_info.h"

namespace veldrin::fuzz {

/// The options of a run that the reader's listing and the writer read.
struct RunOptions {
  bool detailListing = false;
  int readOriginX = 0;  ///< a multiple of 4, as the driver leaves it
  int readOriginY = 0;
  std::optional<std::string> userName;  ///< the text of a -u option; nothing: from USER
  std::optional<std::string> comment;   ///< the text of a -c option; nothing: none
  bool utf8Locale = false;              ///< LANG=C.UTF-8 rather than LANG=C
};

/// Options chosen from a hash of the input, so that one corpus reaches every combination
/// of listing (one input in eight), read origin (including the ends of the 16-bit range),
/// locale, and user name and comment texts made of the input's own bytes.
RunOptions optionsFor(std::span<const unsigned char> input);

/// How one conversion ended.
struct MemoryConversion {
  std::optional<Message> headFailure;  ///< the reader's refusal; nothing else ran
  bool tooLarge = false;               ///< skipped after the reader: beyond kMemoryBound
  std::optional<Message> failure;      ///< a failure from the allocation on
  ImageInfo info;
  Palette palette{};
  MagHeader header;
  MagFields fields;                ///< the fields the driver made of the texts
  std::vector<unsigned char> mag;  ///< what reached the MAG stream
};

/// Memory a conversion and its check may take: the fuzzer's -rss_limit_mb stays well
/// above it, so only a real fault can reach that limit.
inline constexpr std::size_t kMemoryBound = std::size_t{64} << 20;

/// Bytes a conversion of this image and its check need at most: the flag B buffer (W·H/4),
/// the pixel data (up to W·H), the MAG file (about as much), the decoder's stored lines
/// and pixels and the reference pixels (W·H each); six bytes per pixel covers them.
std::size_t conversionBytes(const ImageInfo& info);

/// Runs the program's own sequence on `tiff`: the texts settled by the driver, readTiff,
/// then (unless the image is beyond kMemoryBound) convertImage into a MemoryOutput.
/// Failures end it cleanly.
MemoryConversion convertInMemory(std::span<const unsigned char> tiff, const RunOptions& options);

/// The image data as a second reader sees them: a fresh MemoryInput at the strip position
/// and an ImageData over it, asked for all width x height bytes in one read. Fewer bytes
/// where the data end.
std::vector<unsigned char> readImageBytes(std::span<const unsigned char> tiff,
                                          const ImageInfo& info);

}  // namespace veldrin::fuzz
