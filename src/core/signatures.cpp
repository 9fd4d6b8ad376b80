/*
 * Compares a file's first bytes with fixed signatures and returns the first kind that fits;
 * nothing beyond these bytes is examined, so a damaged picture still gets its kind.
 */
#include "core/signatures.h"

namespace veldrin {

PictureKind pictureKindOf(std::string_view lead) {
  using namespace std::string_view_literals;
  const auto startsWith = [&](std::string_view signature, std::size_t at = 0) {
    // The length is tested first, so a short or empty lead simply fails to match and substr never
    // starts past its end.
    return lead.size() >= at + signature.size() && lead.substr(at, signature.size()) == signature;
  };
  // The sv suffix keeps the zero bytes inside the signatures, where a plain C string would end.
  if (startsWith("II*\0"sv) || startsWith("MM\0*"sv)) return PictureKind::kTiff;
  if (startsWith("II+\0"sv) || startsWith("MM\0+"sv)) return PictureKind::kBigTiff;
  if (startsWith("\x89PNG"sv)) return PictureKind::kPng;
  if (startsWith("\xFF\xD8\xFF"sv)) return PictureKind::kJpeg;
  if (startsWith("GIF8"sv)) return PictureKind::kGif;
  if (startsWith("BM"sv)) return PictureKind::kBmp;
  // RIFF also begins sound and video files, so bytes 8 to 11 must decide; this test needs the full
  // 12 bytes.
  if (startsWith("RIFF"sv) && startsWith("WEBP"sv, 8)) return PictureKind::kWebp;
  if (startsWith("MAKI0"sv)) return PictureKind::kMag;
  if (startsWith("ftyp"sv, 4)) return PictureKind::kHeif;
  // The blank after the digit keeps out ordinary text that merely begins with "P1".
  if (lead.size() >= 3 && lead[0] == 'P' && lead[1] >= '1' && lead[1] <= '7' &&
      (lead[2] == '\n' || lead[2] == ' ' || lead[2] == '\r' || lead[2] == '\t')) {
    return PictureKind::kNetpbm;
  }
  return PictureKind::kUnknown;
}

PictureKind pictureKindOf(std::span<const unsigned char> lead) {
  return pictureKindOf(std::string_view(reinterpret_cast<const char*>(lead.data()), lead.size()));
}

std::string_view pictureKindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::kTiff:
      return "TIFF";
    case PictureKind::kBigTiff:
      return "BigTIFF";
    case PictureKind::kPng:
      return "PNG";
    case PictureKind::kJpeg:
      return "JPEG";
    case PictureKind::kGif:
      return "GIF";
    case PictureKind::kBmp:
      return "BMP";
    case PictureKind::kWebp:
      return "WebP";
    case PictureKind::kHeif:
      return "HEIF";
    case PictureKind::kNetpbm:
      return "Netpbm";
    case PictureKind::kMag:
      return "MAG";
    case PictureKind::kUnknown:
      break;
  }
  return "";
}

}  // namespace veldrin
