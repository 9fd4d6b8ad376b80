#pragma once
// What kind of picture a file is, by its first bytes: for telling a user what a file that
// veldrin cannot read is, for refusing to write over another picture, and for telling a
// damaged picture from a file of no picture kind.

#include <span>
#include <string_view>

namespace veldrin {

/// The kinds of file told apart by their signatures.
enum class PictureKind {
  kUnknown,
  kTiff,
  kBigTiff,
  kPng,
  kJpeg,
  kGif,
  kBmp,
  kWebp,
  kHeif,    ///< and the other ISO media files ("ftyp" box first): AVIF, HEIC
  kNetpbm,  ///< PBM, PGM, PPM, PAM: "P1" to "P7" and a blank
  kMag,
};

/// The kind whose signature `lead` (a file's first bytes, 12 are enough) begins with.
PictureKind pictureKindOf(std::string_view lead);
/// The same for bytes as read.
PictureKind pictureKindOf(std::span<const unsigned char> lead);

/// The kind's usual name ("PNG", "BigTIFF"); empty for kUnknown.
std::string_view pictureKindName(PictureKind kind);

}  // namespace veldrin
