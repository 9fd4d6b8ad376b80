/*
 * Prints directory entries as lines of fixed columns, and the palette as one line a colour. An
 * entry's line is built in three steps: printEntryLine writes the label, printEntryType the type
 * name, and printEntryValues the numbers and the newline, so their order matters. Unknown tags and
 * types get text of the usual width, which keeps the columns aligned.
 */
#include "tiff/listing.h"

namespace veldrin::tiff {
namespace {

// The text carries its own padding, because it is printed with a plain "%s".
struct Label {
  std::uint16_t tag;
  const char* text;  // 26 columns
};

constexpr Label kLabels[] = {
    {kNewSubfileType, "NewSubfileType            "},
    {kSubfileType, "Subfiletype               "},
    {kImageWidth, "ImageWidth                "},
    {kImageLength, "ImageLength               "},
    {kBitsPerSample, "BitPerSample              "},
    {kCompression, "Compression               "},
    {kPhotometric, "PhotometricInterpretation "},
    {kFillOrder, "FillOrder                 "},
    {kStripOffsets, "StripOffset               "},
    {kOrientation, "Orientation               "},
    {kSamplesPerPixel, "SamplePerPixel            "},
    {kStripByteCounts, "StripByteCounts           "},
    {kMinSampleValue, "MinSampleValue            "},
    {kMaxSampleValue, "MaxSampleValue            "},
    {kXResolution, "XResolution               "},
    {kYResolution, "YResolution               "},
    {kPlanarConfiguration, "PlanarConfiguration       "},
    {kResolutionUnit, "ResolutionUnit            "},
    {kColorMap, "ColorMap                  "},
};

// Indexed by type; type 0 and types above 5 have no name.
constexpr const char* kTypeNames[] = {
    nullptr, "BYTE      ", "ASCII     ", "SHORT     ", "LONG      ", "RATIONAL  ",
};

}  // namespace

void printEntryLine(Console& console, const Entry& entry) {
  const char* label = nullptr;
  for (const Label& known : kLabels) {
    if (known.tag == entry.tag) label = known.text;
  }
  if (label != nullptr) {
    console.print("%s", label);
  } else {
    // Six characters and twenty blanks fill the 26 columns; tag 0x010D gives "(010D)".
    console.print("(%.4X)                    ", static_cast<unsigned>(entry.tag));
  }
  printEntryType(console, entry.type);
  printEntryValues(console, entry.count, entry.value);
}

void printEntryType(Console& console, std::uint16_t type) {
  // Type 0 lies inside the table but is null, so the bound alone is not enough; the bound is
  // tested first to keep the index in range.
  const bool known = type < std::size(kTypeNames) && kTypeNames[type] != nullptr;
  console.print("%s", known ? kTypeNames[type] : "Unknowen  ");
}

// A count of 4294967295 shows as -1, and a value of 255 as FF at the right of its 8 columns.
void printEntryValues(Console& console, std::uint32_t count, std::uint32_t value) {
  // The columns are those of 32-bit long numbers: the count signed, the value unsigned.
  console.print(" %4d %8X\n", static_cast<int>(static_cast<std::int32_t>(count)),
                static_cast<unsigned>(value));
}

void printPalette(Console& console, const Palette& palette) {
  for (std::size_t n = 0; n < palette.size(); ++n) {
    const PaletteEntry& entry = palette[n];
    console.print("設定パレット %3d = ( R : %3d , G : %3d , B : %3d )\n", static_cast<int>(n),
                  entry.red, entry.green, entry.blue);
  }
}

}  // namespace veldrin::tiff
