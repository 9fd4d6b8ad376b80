// The signatures that tell what a file is: the reader's explanation, the refusals to write
// over a picture and the import's telling of a damaged picture all rest on them.

#include "core/signatures.h"

#include <gtest/gtest.h>

#include <string>

namespace veldrin {
namespace {

TEST(Signatures, EachKindIsToldByItsFirstBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string lead;
    PictureKind kind;
  };
  const Case cases[] = {
      {"II*\0rest"s, PictureKind::kTiff},
      {"MM\0*"s, PictureKind::kTiff},
      {"II+\0\x08\0\0\0"s, PictureKind::kBigTiff},
      {"MM\0+"s, PictureKind::kBigTiff},
      {"\x89PNG\r\n\x1A\n"s, PictureKind::kPng},
      {"\xFF\xD8\xFF\xE0"s, PictureKind::kJpeg},
      {"GIF89a"s, PictureKind::kGif},
      {"BM\x36\0"s, PictureKind::kBmp},
      {"RIFF\x24\0\0\0WEBPVP8 "s, PictureKind::kWebp},
      {"RIFF\x24\0\0\0WAVEfmt "s, PictureKind::kUnknown},  // a sound, not a picture
      {"MAKI02  "s, PictureKind::kMag},
      {"\0\0\0\030ftypheic"s, PictureKind::kHeif},
      {"\0\0\0\034ftypavif"s, PictureKind::kHeif},
      {"P6\n2 2\n255\n"s, PictureKind::kNetpbm},
      {"P1 4 2"s, PictureKind::kNetpbm},
      {"P6"s, PictureKind::kUnknown},    // no blank after the number
      {"P8\n"s, PictureKind::kUnknown},  // no Netpbm kind
      {"Plan"s, PictureKind::kUnknown},
      {"II*"s, PictureKind::kUnknown},  // too short to tell
      {""s, PictureKind::kUnknown},
      {"hello"s, PictureKind::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.lead));
    EXPECT_EQ(pictureKindOf(c.lead), c.kind);
  }
  EXPECT_EQ(pictureKindName(PictureKind::kBigTiff), "BigTIFF");
  EXPECT_EQ(pictureKindName(PictureKind::kUnknown), "");
}

}  // namespace
}  // namespace veldrin
