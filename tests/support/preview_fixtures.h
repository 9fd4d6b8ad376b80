#pragma once
// What the preview tests share: whole-file reading and writing, and MAG files built by hand
// from the layout.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "preview/png_writer.h"

namespace veldrin::test {

/// The built veldrin-preview; empty in a build without it.
#ifdef VELDRIN_PREVIEW_BINARY
inline const std::string kPreview = VELDRIN_PREVIEW_BINARY;
#else
inline const std::string kPreview;
#endif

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

}  // namespace veldrin::test
