#pragma once
// The five kinds of picture the benchmarks run on, made from a fixed pseudo-random sequence
// so that every run times the same bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace veldrin::bench {

/// A kind of picture: its name (used in file names and benchmark labels) and its maker.
enum class PictureKind { kNoise256, kNoise4, kPhoto, kScreen, kFlat };

inline constexpr std::array<PictureKind, 5> kPictureKinds = {
    PictureKind::kNoise256, PictureKind::kNoise4, PictureKind::kPhoto, PictureKind::kScreen,
    PictureKind::kFlat};

/// The short name of a kind: noise256, noise4, photo, screen, flat.
inline std::string_view pictureName(PictureKind kind) {
  switch (kind) {
    case PictureKind::kNoise256:
      return "noise256";
    case PictureKind::kNoise4:
      return "noise4";
    case PictureKind::kPhoto:
      return "photo";
    case PictureKind::kScreen:
      return "screen";
    case PictureKind::kFlat:
      return "flat";
  }
  return "?";
}

/// xorshift64*: fast, and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed | 1) {}
  std::uint32_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
  }

 private:
  std::uint64_t state_;
};

/// A text-like screen: a flat desktop with a few windows, each a title bar and lines of
/// "glyphs" (8 x 16 cells drawn from a small fixed set), the way a screenshot looks.
inline void drawScreen(std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height) {
  constexpr std::uint8_t kDesktop = 17;
  std::fill(pixels.begin(), pixels.end(), kDesktop);
  Random random(0x5C7EE4);
  // 32 glyphs of 8 x 16 bits: each row of a glyph is one byte of its bit pattern.
  std::array<std::array<std::uint8_t, 16>, 32> glyphs{};
  for (auto& glyph : glyphs) {
    for (std::size_t row = 3; row < 13; ++row)
      glyph[row] = static_cast<std::uint8_t>(random.next() & 0x7E);
  }
  const std::size_t windows = height / 256 + 4;
  for (std::size_t w = 0; w < windows; ++w) {
    const std::size_t left = random.next() % (width / 2) / 8 * 8;
    const std::size_t top = random.next() % (height > 64 ? height - 64 : 1);
    const std::size_t right = std::min(width, left + 256 + random.next() % (width / 2));
    const std::size_t bottom = std::min(height, top + 64 + random.next() % 512);
    const auto paper = static_cast<std::uint8_t>(200 + w % 40);
    const auto ink = static_cast<std::uint8_t>(w % 16);
    for (std::size_t y = top; y < bottom; ++y) {
      std::uint8_t* line = pixels.data() + y * width;
      const bool title = y < top + 20;
      std::fill(line + left, line + right, title ? static_cast<std::uint8_t>(100 + w % 8) : paper);
      if (title) continue;
      const std::size_t cellRow = (y - top - 20) % 16;
      const std::size_t textLine = (y - top - 20) / 16;
      // Each text line has its own length; glyphs chosen per cell from a line seed.
      Random lineRandom(w * 1000003 + textLine);
      const std::size_t length = 8 + lineRandom.next() % ((right - left) / 8);
      for (std::size_t cell = 0; cell + 1 < length && left + 8 * (cell + 2) <= right; ++cell) {
        const std::uint32_t choice = lineRandom.next();
        if (choice % 7 == 0) continue;  // a space
        const std::uint8_t bits = glyphs[choice % glyphs.size()][cellRow];
        for (std::size_t b = 0; b < 8; ++b) {
          if ((bits >> b & 1) != 0) line[left + 8 * (cell + 1) + b] = ink;
        }
      }
    }
  }
}

/// width x height palette indices of the given kind.
inline std::vector<std::uint8_t> makePicture(PictureKind kind, std::size_t width,
                                             std::size_t height) {
  std::vector<std::uint8_t> pixels(width * height);
  Random random(0xC0FFEE + static_cast<std::uint64_t>(kind));
  switch (kind) {
    case PictureKind::kNoise256:
      for (auto& p : pixels) p = static_cast<std::uint8_t>(random.next());
      break;
    case PictureKind::kNoise4:
      for (auto& p : pixels) p = static_cast<std::uint8_t>(random.next() & 3);
      break;
    case PictureKind::kPhoto:
      // A diagonal gradient with a soft wave and a little noise, as a scanned photo has.
      for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
          const std::size_t base = (x / 9 + y / 13 + (x * y / 4096) % 31) % 224;
          pixels[y * width + x] = static_cast<std::uint8_t>(base + random.next() % 3);
        }
      }
      break;
    case PictureKind::kScreen:
      drawScreen(pixels, width, height);
      break;
    case PictureKind::kFlat:
      std::fill(pixels.begin(), pixels.end(), std::uint8_t{42});
      break;
  }
  return pixels;
}

}  // namespace veldrin::bench
