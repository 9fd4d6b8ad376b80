// Writes the sample picture examples/sample.tif: a 320 x 200, 256-colour image with a
// colour map, as an uncompressed little-endian baseline TIFF in one strip. A sunset over a
// neon grid: a dithered sky with stars, a striped sun, two mountain ranges, a ground grid in
// perspective and a rainbow frame.
//
// Only integer arithmetic and a fixed pseudo-random sequence are used, so every compiler
// and machine writes the same bytes and the committed file can be remade exactly:
//   cmake -S . -B build -DVELDRIN_SAMPLE=ON && cmake --build build --target make_sample
//   build/make_sample examples/sample.tif

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kHorizon = 120;  // first ground line
constexpr int kSunX = 160;     // the grid's vanishing point sits under the sun
constexpr int kSunY = 86;
constexpr int kSunRadius = 46;
constexpr int kFrame = 3;

// Palette blocks: each part of the picture owns a run of entries, so gradients are smooth.
constexpr int kBlack = 0;
constexpr int kStar = 1;
constexpr int kSky = 2;  // 64 entries, top to horizon
constexpr int kSkyCount = 64;
constexpr int kSun = 66;  // 32 entries, top to bottom of the disc
constexpr int kSunCount = 32;
constexpr int kFarHills = 98;  // 16 entries, ridge to foot
constexpr int kNearHills = 114;
constexpr int kHillCount = 16;
constexpr int kGround = 130;  // 32 entries, horizon to front
constexpr int kGroundCount = 32;
constexpr int kGrid = 162;  // 32 entries, far to near
constexpr int kGridCount = 32;
constexpr int kRainbow = 194;  // 56 hues for the frame
constexpr int kRainbowCount = 56;
constexpr int kGreys = 250;  // the last 6 entries: greys, unused by the picture

struct Colour {
  int red;
  int green;
  int blue;
};

using Palette = std::array<Colour, 256>;
using Picture = std::vector<std::uint8_t>;

/// Linear blend of two colours, step of steps - 1 (integer, rounds to nearest).
Colour blend(Colour from, Colour to, int step, int steps) {
  const int span = steps > 1 ? steps - 1 : 1;
  auto mix = [&](int a, int b) { return (a * (span - step) + b * step + span / 2) / span; };
  return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

/// A gradient through three colours, the middle one at the half-way entry.
void fillGradient(Palette& palette, int first, int count, Colour a, Colour b, Colour c) {
  const int half = count / 2;
  for (int i = 0; i < count; ++i) {
    palette[first + i] = i < half ? blend(a, b, i, half + 1) : blend(b, c, i - half, count - half);
  }
}

/// Fully saturated hue, 0..steps-1 around the colour wheel.
Colour hue(int step, int steps) {
  const int position = step * 6 * 255 / steps;  // 0 .. 6*255
  const int sector = position / 255;
  const int rise = position % 255;
  const int fall = 255 - rise;
  switch (sector) {
    case 0:
      return {255, rise, 0};
    case 1:
      return {fall, 255, 0};
    case 2:
      return {0, 255, rise};
    case 3:
      return {0, fall, 255};
    case 4:
      return {rise, 0, 255};
    default:
      return {255, 0, fall};
  }
}

Palette makePalette() {
  Palette palette{};
  palette[kBlack] = {0, 0, 0};
  palette[kStar] = {255, 255, 240};
  fillGradient(palette, kSky, kSkyCount, {12, 8, 48}, {110, 36, 130}, {255, 150, 90});
  fillGradient(palette, kSun, kSunCount, {255, 246, 140}, {255, 150, 60}, {240, 40, 150});
  fillGradient(palette, kFarHills, kHillCount, {150, 90, 170}, {110, 60, 150}, {80, 40, 120});
  fillGradient(palette, kNearHills, kHillCount, {80, 36, 100}, {50, 20, 72}, {28, 10, 46});
  fillGradient(palette, kGround, kGroundCount, {60, 14, 80}, {34, 6, 52}, {16, 2, 30});
  fillGradient(palette, kGrid, kGridCount, {120, 40, 150}, {220, 60, 210}, {120, 255, 255});
  for (int i = 0; i < kRainbowCount; ++i) palette[kRainbow + i] = hue(i, kRainbowCount);
  for (int i = 0; i < 256 - kGreys; ++i) {
    const int level = 255 * i / (256 - kGreys - 1);
    palette[kGreys + i] = {level, level, level};
  }
  return palette;
}

/// A fixed linear congruential sequence (the constants of Numerical Recipes).
class Sequence {
 public:
  explicit Sequence(std::uint32_t seed) : state_(seed) {}
  /// The next number in 0..limit-1.
  int next(int limit) {
    state_ = state_ * 1664525U + 1013904223U;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(limit));
  }

 private:
  std::uint32_t state_;
};

/// Ordered dithering: true when the fraction numerator/denominator beats the 4 x 4 Bayer
/// threshold at (x, y), so a gradient steps between neighbouring entries without bands.
bool ditherUp(int x, int y, int numerator, int denominator) {
  static constexpr std::array<int, 16> kBayer = {0, 8,  2, 10, 12, 4, 14, 6,
                                                 3, 11, 1, 9,  15, 7, 13, 5};
  return numerator * 16 > kBayer[(y & 3) * 4 + (x & 3)] * denominator;
}

/// A gradient entry for position `at` of `span`, dithered between neighbours.
int gradientEntry(int first, int count, int at, int span, int x, int y) {
  const int scaled = at * (count - 1);
  int step = scaled / span;
  if (step < count - 1 && ditherUp(x, y, scaled % span, span)) ++step;
  return first + step;
}

/// A ridge line by midpoint displacement: one height per column, within about `roughness`
/// of 0. The swing shrinks by a little less than half per level, which keeps the slopes
/// craggy without turning them into noise.
std::vector<int> makeRidge(std::uint32_t seed, int roughness) {
  constexpr int kSpan = 512;  // a power of two wider than the picture
  std::vector<int> height(kSpan + 1, 0);
  Sequence random(seed);
  height[0] = random.next(roughness);
  height[kSpan] = random.next(roughness);
  for (int step = kSpan, swing = roughness; step > 1;
       step /= 2, swing = swing > 2 ? swing * 11 / 20 : 1) {
    for (int left = 0; left < kSpan; left += step) {
      const int middle = left + step / 2;
      height[middle] = (height[left] + height[left + step]) / 2 + random.next(swing) - swing / 2;
    }
  }
  std::vector<int> ridge(kWidth);
  for (int x = 0; x < kWidth; ++x) ridge[x] = height[x + (kSpan - kWidth) / 2];
  return ridge;
}

void paintSky(Picture& picture) {
  for (int y = 0; y < kHorizon; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      picture[y * kWidth + x] =
          static_cast<std::uint8_t>(gradientEntry(kSky, kSkyCount, y, kHorizon - 1, x, y));
    }
  }
  Sequence random(20240601U);
  for (int star = 0; star < 70; ++star) {
    const int x = random.next(kWidth);
    const int y = random.next(kHorizon / 2);
    picture[y * kWidth + x] = static_cast<std::uint8_t>(kStar);
  }
}

// The sun: a disc with a gradient, cut by horizontal gaps that widen towards the horizon.
void paintSun(Picture& picture) {
  for (int y = kSunY - kSunRadius; y < kHorizon; ++y) {
    const int below = y - (kSunY - 6);
    if (below >= 0 && below % 9 < 1 + below / 10) continue;
    for (int x = kSunX - kSunRadius; x <= kSunX + kSunRadius; ++x) {
      const int dx = x - kSunX;
      const int dy = y - kSunY;
      if (dx * dx + dy * dy > kSunRadius * kSunRadius) continue;
      picture[y * kWidth + x] = static_cast<std::uint8_t>(
          gradientEntry(kSun, kSunCount, y - (kSunY - kSunRadius), 2 * kSunRadius, x, y));
    }
  }
}

// A mountain range whose top line is `ridge` (rising above the horizon by its height),
// shaded from its crest down to the horizon.
void paintRange(Picture& picture, const std::vector<int>& ridge, int firstEntry) {
  for (int x = 0; x < kWidth; ++x) {
    const int top = kHorizon - ridge[x];
    for (int y = top < 0 ? 0 : top; y < kHorizon; ++y) {
      picture[y * kWidth + x] =
          static_cast<std::uint8_t>(gradientEntry(firstEntry, kHillCount, y - top, ridge[x], x, y));
    }
  }
}

// A ridge that dips towards the middle, so the sun stays in view.
std::vector<int> makeValley(std::uint32_t seed, int roughness, int curve, int sink) {
  std::vector<int> ridge = makeRidge(seed, roughness);
  for (int x = 0; x < kWidth; ++x) {
    const int fromMiddle = x < kSunX ? kSunX - x : x - kSunX;
    ridge[x] = ridge[x] + fromMiddle * fromMiddle / curve - sink;
    if (ridge[x] < 1) ridge[x] = 1;
  }
  return ridge;
}

void paintHills(Picture& picture) {
  paintRange(picture, makeValley(3U, 48, 1400, 26), kFarHills);
  paintRange(picture, makeValley(11U, 24, 520, 18), kNearHills);
}

// The ground: a dark floor with a glowing grid in perspective, its lines running to the
// vanishing point under the sun.
void paintGround(Picture& picture) {
  constexpr int kDepth = 2400;     // depth of a ground line, in grid units times its distance
  constexpr int kRowSpacing = 60;  // grid spacing along the depth
  constexpr int kLines = 12;       // lines running to the vanishing point, on each side
  constexpr int kFan = 36;         // their sideways step per line below the horizon
  const int rows = kHeight - kHorizon;
  for (int y = kHorizon; y < kHeight; ++y) {
    const int distance = y - kHorizon + 1;  // 1 at the horizon, growing towards the viewer
    const int at = y - kHorizon;
    const bool crossLine = kDepth / distance / kRowSpacing != kDepth / (distance + 1) / kRowSpacing;
    std::vector<bool> line(kWidth, crossLine);
    // Each line covers the columns it passes through between this row and the next, so
    // the shallow ones stay unbroken.
    for (int k = -kLines; k <= kLines; ++k) {
      const int from = kSunX + k * kFan * distance / 40;
      const int to = kSunX + k * kFan * (distance + 1) / 40;
      for (int x = from < to ? from : to; x <= (from < to ? to : from); ++x) {
        if (x >= 0 && x < kWidth) line[x] = true;
      }
    }
    for (int x = 0; x < kWidth; ++x) {
      const int entry = line[x] ? gradientEntry(kGrid, kGridCount, at, rows - 1, x, y)
                                : gradientEntry(kGround, kGroundCount, at, rows - 1, x, y);
      picture[y * kWidth + x] = static_cast<std::uint8_t>(entry);
    }
  }
}

// A frame whose hues run diagonally around the picture.
void paintFrame(Picture& picture) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool edge = x < kFrame || y < kFrame || x >= kWidth - kFrame || y >= kHeight - kFrame;
      if (edge) {
        picture[y * kWidth + x] = static_cast<std::uint8_t>(kRainbow + (x + y) / 4 % kRainbowCount);
      }
    }
  }
}

Picture makePicture() {
  Picture picture(static_cast<std::size_t>(kWidth) * kHeight, kBlack);
  paintSky(picture);
  paintSun(picture);
  paintHills(picture);
  paintGround(picture);
  paintFrame(picture);
  return picture;
}

// The file, little-endian ("II"): header, one directory, the two resolutions, the colour
// map, then the image data as one strip.
class TiffWriter {
 public:
  void word16(int value) {
    bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  void word32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes_.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFU));
    }
  }
  /// One 12-byte directory entry; a SHORT value sits in the first two bytes of its field.
  void entry(int tag, int type, std::uint32_t count, std::uint32_t value) {
    word16(tag);
    word16(type);
    word32(count);
    if (type == kShort && count == 1) {
      word16(static_cast<int>(value));
      word16(0);
    } else {
      word32(value);
    }
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

  static constexpr int kShort = 3;
  static constexpr int kLong = 4;
  static constexpr int kRational = 5;

 private:
  std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> encodeTiff(const Palette& palette, const Picture& picture) {
  constexpr int kEntries = 16;
  constexpr std::uint32_t kDirectory = 8;
  constexpr std::uint32_t kXResolution = kDirectory + 2 + 12 * kEntries + 4;
  constexpr std::uint32_t kYResolution = kXResolution + 8;
  constexpr std::uint32_t kColourMap = kYResolution + 8;
  constexpr std::uint32_t kImageData = kColourMap + 768 * 2;
  const auto imageBytes = static_cast<std::uint32_t>(picture.size());
  constexpr auto kShort = TiffWriter::kShort;
  constexpr auto kLong = TiffWriter::kLong;
  constexpr auto kRational = TiffWriter::kRational;

  TiffWriter out;
  out.bytes().push_back('I');
  out.bytes().push_back('I');
  out.word16(42);
  out.word32(kDirectory);

  // Entries in ascending tag order, as readers expect.
  out.word16(kEntries);
  out.entry(254, kLong, 1, 0);           // NewSubfileType: a full-resolution image
  out.entry(256, kShort, 1, kWidth);     // ImageWidth
  out.entry(257, kShort, 1, kHeight);    // ImageLength
  out.entry(258, kShort, 1, 8);          // BitsPerSample
  out.entry(259, kShort, 1, 1);          // Compression: none
  out.entry(262, kShort, 1, 3);          // PhotometricInterpretation: palette colour
  out.entry(273, kLong, 1, kImageData);  // StripOffsets
  out.entry(274, kShort, 1, 1);          // Orientation: top left
  out.entry(277, kShort, 1, 1);          // SamplesPerPixel
  out.entry(278, kShort, 1, kHeight);    // RowsPerStrip: the whole image
  out.entry(279, kLong, 1, imageBytes);  // StripByteCounts
  out.entry(282, kRational, 1, kXResolution);
  out.entry(283, kRational, 1, kYResolution);
  out.entry(284, kShort, 1, 1);  // PlanarConfiguration: contiguous
  out.entry(296, kShort, 1, 2);  // ResolutionUnit: inch
  out.entry(320, kShort, 768, kColourMap);
  out.word32(0);  // no next directory
  if (out.bytes().size() != kXResolution) return {};

  for (int resolution = 0; resolution < 2; ++resolution) {
    out.word32(72);
    out.word32(1);
  }
  // Each 8-bit component fills its 16-bit slot (v * 257), so 255 reads back as 0xFFFF.
  for (int plane = 0; plane < 3; ++plane) {
    for (const Colour& colour : palette) {
      const int component = plane == 0 ? colour.red : plane == 1 ? colour.green : colour.blue;
      out.word16(component * 257);
    }
  }
  if (out.bytes().size() != kImageData) return {};
  out.bytes().insert(out.bytes().end(), picture.begin(), picture.end());
  return out.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "examples/sample.tif";
  const std::vector<std::uint8_t> file = encodeTiff(makePalette(), makePicture());
  if (file.empty()) {
    std::fprintf(stderr, "make_sample: the directory layout does not add up\n");
    return EXIT_FAILURE;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", path.c_str());
    return EXIT_FAILURE;
  }
  std::printf("make_sample: wrote %s (%d x %d, 256 colours, %zu bytes)\n", path.c_str(), kWidth,
              kHeight, file.size());
  return EXIT_SUCCESS;
}
