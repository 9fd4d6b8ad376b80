// The loader in-process: from memory, as the fuzz target and standard input use it, and on
// many threads at once, where libvips's warnings must stay with their own picture.

#include "import/picture_loading.h"

#include <gtest/gtest.h>
#include <vips/vips.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "support/import_pictures.h"

namespace veldrin::import {
namespace {

using test::Picture;

std::vector<unsigned char> bytesOf(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// A chunk of an ancillary kind no decoder knows, with a wrong check value: libpng warns
// "TYPE: CRC error" and skips it.
std::string badChunk(const std::string& type) {
  std::string chunk("\0\0\0\x01", 4);
  const std::string body = type + "x";
  chunk += body;
  const auto crc = static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())) + 1);
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(crc >> shift & 0xFF);
  return chunk;
}

std::string nameOf(int k) {
  std::string name = std::to_string(k);
  name.insert(name.begin(), 'p');
  return name.append(".png");
}

class PictureLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(startPictureLoading("veldrin_tests", error)) << error;
  }
  // The other tests of this process write BMP files through ImageMagick, which the loader
  // allows for reading only.
  void TearDown() override { vips_block_untrusted_set(FALSE); }

  ScratchDirectory folder;

  std::string png(int width, int height, int seed) {
    const Picture picture = test::makePicture(width, height, 3, [&](int x, int y) {
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(x * 7 + seed),
                                       static_cast<std::uint8_t>(y * 3 + seed * 5),
                                       static_cast<std::uint8_t>((x ^ y) + seed)};
    });
    test::savePicture(picture, folder.pathOf("p.png"));
    return folder.read("p.png");
  }
};

// Picture k carries k bad chunks whose types only it has; run on eight threads at once,
// each picture's line names it and holds its own first warning and count, and a picture
// without warnings has none.
TEST_F(PictureLoading, EachPictureGetsItsOwnWarningsWhenManyLoadAtOnce) {
  constexpr int kPictures = 16;
  std::vector<std::vector<unsigned char>> files;
  for (int k = 0; k < kPictures; ++k) {
    const std::string clean = png(320, 240, k);
    std::string chunks;
    for (int j = 0; j < k; ++j)
      chunks += badChunk({'v', static_cast<char>('a' + k), 'A', static_cast<char>('a' + j)});
    files.push_back(bytesOf(clean.substr(0, 33) + chunks + clean.substr(33)));
  }
  std::vector<std::string> warnings(kPictures * 4);
  std::vector<std::string> failures(kPictures * 4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int run = t; run < kPictures * 4; run += 8) {
        const int k = run % kPictures;
        try {
          warnings[run] = loadPictureFromMemory(files[k], nameOf(k), LoadRequest()).warning;
        } catch (const Failure& failure) {
          failures[run] = failure.text();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int run = 0; run < kPictures * 4; ++run) {
    const int k = run % kPictures;
    SCOPED_TRACE(run);
    EXPECT_EQ(failures[run], "");
    std::string want;
    if (k > 0) {
      want = nameOf(k) + ": warning: v";
      want.push_back(static_cast<char>('a' + k));
      want.append("Aa: CRC error");
      if (k > 1) want += " (and " + std::to_string(k - 1) + " more)";
    }
    EXPECT_EQ(warnings[run], want);
  }
}

TEST_F(PictureLoading, LoadsFromMemoryWithinTheLimitsAsked) {
  const std::vector<unsigned char> file = bytesOf(png(40, 30, 1));
  LoadRequest request;
  const LoadedPicture loaded = loadPictureFromMemory(file, "pic.png", request);
  EXPECT_EQ(loaded.picture.width, 40u);
  EXPECT_EQ(loaded.picture.height, 30u);
  EXPECT_EQ(loaded.picture.rgba.size(), 40u * 30 * 4);
  EXPECT_TRUE(loaded.notes.empty());

  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::uint64_t maxPixels;
    int page;
    std::string text;
  };
  const Case cases[] = {
      {"one pixel over the limit", file, 1199, 0,
       "'pic.png' is 40 x 30 pixels, more than the 1199 that --max-pixels allows; --max-pixels N "
       "raises the limit"},
      {"more bytes than the limit allows", std::vector<unsigned char>(16 * 1024 * 1024 + 100, 'P'),
       1, 0,
       "'pic.png' holds 16777316 bytes, more than a picture of at most 1 pixels needs; "
       "--max-pixels N raises the limit"},
      {"a page below the first", file, 1200, -1, "'pic.png': --page takes 0 or more, not -1"},
      {"no bytes", {}, 1000, 0, "'pic.png' is empty: it holds no picture"},
      {"a page a PNG does not have", file, 1200, 1,
       "'pic.png' holds one picture; --page 1 asks for another"},
      {"no picture", bytesOf("hello, world"), 1000, 0,
       "'pic.png' is not a picture that can be read: it is of no kind veldrin-import reads"},
      {"a picture signature and nothing else", bytesOf("\x89PNG\r\n\x1a\n"), 1000, 0,
       "'pic.png' is damaged: "},  // libvips's words follow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    request.maxPixels = c.maxPixels;
    request.page = c.page;
    try {
      loadPictureFromMemory(c.bytes, "pic.png", request);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.status(), ExitStatus::kRefused);
      EXPECT_EQ(c.text.back() == ' ' ? failure.text().substr(0, c.text.size()) : failure.text(),
                c.text);
    }
  }
}

// Pixels of 5:6 through each of the loader's ways to the pixels (the JPEG decoder's own
// shrink, WebP's shrink on loading, a plain decode): the exact size, and
// the picture scaled more in its height rather than cut. Dark where x < w/4 or y < h/4.
TEST_F(PictureLoading, PixelsThatAreNotSquareScaleEachAxisByItsOwnFactor) {
  struct Case {
    const char* file;
    int width, height;
  };
  const Case cases[] = {
      {"p.jpg[Q=95]", 2000, 1500}, {"p.webp[Q=95]", 1280, 960}, {"p.png", 640, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Picture picture = test::makePicture(c.width, c.height, 3, [&](int x, int y) {
      return std::vector<std::uint8_t>(3, x < c.width / 4 || y < c.height / 4 ? 0 : 255);
    });
    const std::string file = c.file;
    const std::string name = file.substr(0, file.find('['));
    test::savePicture(picture, folder.pathOf(file));
    const std::string bytes = folder.read(name);
    LoadRequest request;
    request.fit = PixelBox{640, 400};
    request.aspect = PixelAspect{5, 6};
    const LoadedPicture loaded = loadPictureFromMemory(bytesOf(bytes), name, request);
    ASSERT_EQ(loaded.picture.width, 640u);
    ASSERT_EQ(loaded.picture.height, 400u);
    EXPECT_TRUE(loaded.notes.empty());
    const auto grey = [&](int x, int y) { return loaded.picture.rgba[(y * 640u + x) * 4]; };
    EXPECT_LT(grey(157, 300), 40);  // the dark column ends at 160 of 640
    EXPECT_GT(grey(163, 300), 215);
    EXPECT_LT(grey(400, 97), 40);  // the dark band ends at 100 of 400 lines, not 120
    EXPECT_GT(grey(400, 103), 215);
  }
}

}  // namespace
}  // namespace veldrin::import
