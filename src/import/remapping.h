#pragma once
// Remapping a picture to a palette the quantizer chose: the nearest colour of every pixel,
// found quickly, with Floyd-Steinberg error diffusion; and the palette moved to the mean of
// the pixels each entry stands for.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/nearest_wide.h"
#include "import/palette_picture.h"

namespace veldrin::import {

/// A colour as red, green, blue, each 0 to 255.
using Rgb = std::array<std::uint8_t, 3>;

/// The nearest palette colour (in squared sRGB distance, the lowest index on a tie) of any
/// colour, found one of two ways that give the same entry. With AVX2, eight entries at once
/// to a vector, the entries sorted by the sum of their channels and those whose sums lie too
/// far from the colour's left out. Else the colour cube is cut into cells, and each cell keeps,
/// once first asked, the few entries that can be nearest to some colour inside it; a search looks
/// at those alone.
class NearestColour {
 public:
  enum class Way { kCells, kWide };
  /// The palette must hold 1 to 256 colours and outlive this object.
  explicit NearestColour(std::span<const Rgb> palette) : NearestColour(palette, preferredWay()) {}
  NearestColour(std::span<const Rgb> palette, Way way);

  std::uint8_t operator()(int red, int green, int blue);

  /// The ways this processor can run, the preferred one last.
  static std::vector<Way> availableWays();
  static Way preferredWay() { return availableWays().back(); }

 private:
  // The cube is cut into large cells 32 levels wide in each channel, and those into small
  // cells 4 wide; a large cell and its small ones are set up when first met.
  static constexpr int kLargeBits = 3;
  static constexpr int kSmallBits = 2;
  static constexpr std::size_t kLargePerAxis = 256 >> kLargeBits;
  static constexpr std::size_t kSmallPerAxis = 1 << (kLargeBits - kSmallBits);
  static constexpr std::size_t kLargeCells = kLargePerAxis * kLargePerAxis * kLargePerAxis;
  static constexpr std::size_t kSmallCells = kSmallPerAxis * kSmallPerAxis * kSmallPerAxis;
  static constexpr std::uint32_t kNotLooked = 0xFFFFFFFF;
  // The sums of a colour's three channels, 0 to 765.
  static constexpr std::size_t kSums = 3 * 255 + 1;
  // Palettes of this many groups or fewer are searched whole.
  static constexpr std::size_t kWholeGroups = 4;

  // Some palette entries: their indices, and their channels apart for quick sums.
  struct Colours {
    std::vector<std::uint8_t> index;
    std::array<std::vector<std::int32_t>, 3> channel;
  };
  // Where a small cell's candidates lie in candidates_.
  struct Slot {
    std::uint32_t start;
    std::uint32_t count;
  };
  struct LargeCell {
    Colours candidates;
    std::array<Slot, kSmallCells> small;
  };

  Colours gather(std::span<const std::uint8_t> indices) const;
  // Appends to `chosen` those of `from` that can be nearest to a colour of the cell.
  void choose(const Colours& from, const int low[3], int width,
              std::vector<std::uint8_t>& chosen) const;
  std::span<const std::uint8_t> candidatesOf(int red, int green, int blue);

  std::span<const Rgb> palette_;
  Colours whole_;                     // the candidates of the whole cube: every entry
  std::vector<std::uint32_t> large_;  // each large cell's place in cells_, or kNotLooked
  std::vector<LargeCell> cells_;
  std::vector<std::uint8_t> candidates_;
  // The palette in groups of kWideGroupInts for the wide search (the last group filled up
  // with copies of its greatest entry); empty for the cells.
  std::vector<std::int32_t> groups_;
  std::vector<std::int32_t> groupSums_;   // each group's least and greatest sum of channels
  std::vector<std::uint8_t> startGroup_;  // where the search of a colour of each sum starts
};

/// Pictures of this many pixels and more have their palette refined in two halves at once
/// on two processors.
inline constexpr std::size_t kPixelsInTwoParts = 65536;

/// What remapPicture does beyond dithering every pixel.
struct RemapChoices {
  /// One byte a pixel, or empty: a pixel marked non-zero takes its own nearest colour,
  /// undithered, and passes no error on, so that an area of one colour stays one colour.
  std::span<const std::uint8_t> undithered;
  /// The pixels of a MAG unit (2 at 256 colours, 4 at 16), or 0. With dithering, an entry
  /// nearly as near as the nearest is taken where it repeats the pixel a unit aside or the
  /// line above, since the MAG file then copies the unit instead of storing it.
  int unitPixels = 0;
  /// How much farther (in squared distance) that entry may lie than the nearest: small
  /// beside the error dithering passes on, so larger for a palette of fewer entries.
  int nearTie = 6;
};

/// Every pixel's nearest palette index, with the error diffused to the pixels not yet done
/// (Floyd-Steinberg, the lines run alternately right and left) scaled by `dither`, 0 to 1.
/// The palette must hold 1 to 256 colours.
std::vector<std::uint8_t> remapPicture(const RgbaPicture& picture, std::span<const Rgb> palette,
                                       float dither, const RemapChoices& choices = {});

/// Moves each entry to the mean of the pixels whose nearest colour it is, undithered:
/// `steps` k-means steps at most. With `levels` each mean is taken to its nearest levels x 17
/// (see nearestLevel). An entry no pixel is nearest to stays, and so does one that would
/// become the colour of another entry. Runs on at most `threads` threads (1 or more), with
/// the same result on any number.
void refinePalette(const RgbaPicture& picture, std::vector<Rgb>& palette, int steps, bool levels,
                   unsigned threads = 2);

/// One step of refinement under the dithering: the picture is remapped as remapPicture does
/// with `dither`, and each entry moves half way to the mean of the colours (pixel and error)
/// it was chosen for, with `levels` then to its nearest levels x 17. That spreads the
/// palette to the colours the dithering has to reach, which the undithered means pull in.
/// Entries are kept as refinePalette keeps them; at most `threads` threads, the same result
/// on any number.
void refineDithered(const RgbaPicture& picture, std::vector<Rgb>& palette, float dither,
                    bool levels = false, unsigned threads = 2);

}  // namespace veldrin::import
