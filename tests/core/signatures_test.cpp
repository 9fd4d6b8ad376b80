// The signatures that tell what a file is: both the reader's explanation and the refusal to
// write a MAG file over a picture rest on them.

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
