#pragma once
// Telling the programs' own outputs from the user's other files by their first bytes, so
// that a later run replaces the one and never the other.

#include <string>

namespace veldrin::cli {

/// The files the two programs write.
enum class OutputKind {
  kMag,          ///< veldrin-import's MAG file: any MAG file (it starts with "MAKI0")
  kImportTiff,   ///< veldrin-import --tiff: a TIFF whose Software tag begins "veldrin-import"
  kPreviewPng,   ///< veldrin-preview: a PNG with the tEXt chunk Software "veldrin-preview ..."
  kPreviewTiff,  ///< veldrin-preview --tiff: a TIFF whose Software tag begins "veldrin-preview"
};

/// What the messages call a file of that kind ("a MAG file", "a preview").
const char* kindName(OutputKind kind);

/// True when `path` is a regular file (through links) of that kind. Reads a few bytes, or
/// a few chunks of a PNG file; never blocks, never throws.
bool isOwnOutput(const std::string& path, OutputKind kind);

/// True when `path` is a regular file that begins as a picture does (any kind pictureKindOf
/// tells: PNG, JPEG, GIF, BMP, WebP, TIFF, BigTIFF, HEIF, Netpbm, MAG), the kinds a user
/// keeps and may name by mistake.
bool looksLikePicture(const std::string& path);

}  // namespace veldrin::cli
