#pragma once
// A contact sheet of MAG files: every picture as a thumbnail in a grid, in the order given,
// its name under it, drawn with libvips (scaling, text, PNG).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/exit_status.h"

namespace veldrin {

/// One cell of the sheet.
struct SheetItem {
  std::string label;  ///< printed under the thumbnail: the file's name
  /// The MAG file's bytes. Throws Failure (its text naming the file) when they cannot be
  /// read; the cell is then marked as one that could not be drawn.
  std::function<std::vector<unsigned char>()> bytes;
  /// The file as the failures name it ("'old/pic.mag'", "standard input"); empty: the label
  /// in quotes.
  std::string name;
};

/// The grid's shape.
struct SheetLayout {
  std::uint32_t thumbnailWidth = 160;   ///< the box each picture is scaled into
  std::uint32_t thumbnailHeight = 100;  ///< 8:5, the shape of a 640 x 400 screen
  std::uint32_t columns = 10;           ///< at most; fewer pictures make fewer columns
  unsigned threads = 0;                 ///< pictures drawn at once; 0: every usable processor
  /// The height of a pixel of the 400-line screen for a width of 1: above 1 the pictures are
  /// drawn taller, as that screen shows them.
  double pixelHeight = 1.0;
};

/// The sheet as a PNG file, and the cells that could not be drawn.
struct ContactSheet {
  std::vector<unsigned char> png;
  std::uint32_t width = 0;  ///< the PNG's size in pixels
  std::uint32_t height = 0;
  /// For each item, empty when its thumbnail was drawn, else why not (the file's failure
  /// or damage): its cell is then marked with a cross, its name still under it.
  std::vector<std::string> failures;
  /// For each item, kSuccess when drawn, else the status of its failure (a file that cannot
  /// be opened: 3; damaged, too large, memory short: 4).
  std::vector<ExitStatus> statuses;
};

/// Draws the sheet: each picture scaled into the box keeping the shape its screen shows (a
/// 200-line picture twice as tall), never enlarged beyond that, centred in its cell; the
/// PNG carries a tEXt chunk `Software` = `software`. Starts libvips if it is not yet.
/// Throws Failure (status 4) when libvips cannot start or memory is short, and (status 1)
/// when the PNG cannot be made.
ContactSheet makeContactSheet(std::span<const SheetItem> items, const SheetLayout& layout,
                              std::string_view software);

}  // namespace veldrin
