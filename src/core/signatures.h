#pragma once
// What kind of picture a file is, by its first bytes: for telling a user what a file that
// veldrin cannot read is, and for refusing to write a MAG file over another picture.

#include <string_view>

namespace veldrin {

/// The kinds of file told apart by their signatures.
enum class PictureKind { kUnknown, kTiff, kBigTiff, kPng, kJpeg, kGif, kBmp, kWebp, kMag };

/// The kind whose signature `lead` (a file's first bytes, 12 are enough) begins with.
PictureKind pictureKindOf(std::string_view lead);

/// The kind's usual name ("PNG", "BigTIFF"); empty for kUnknown.
std::string_view pictureKindName(PictureKind kind);

}  // namespace veldrin
