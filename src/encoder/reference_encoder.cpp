#include "encoder/reference_encoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/messages.h"
#include "encoder/encoder.h"
#include "encoder/search_order.h"
#include "mag/copy_positions.h"

namespace veldrin {
namespace {

// The lines the copy positions look at, laid out line by line (a row is one whole line) so
// that a line can be read in one piece and compared in wide steps.
class LineHistory {
 public:
  LineHistory() : bytes_(kHistoryRows * kMaxColumns) {}

  unsigned char* row(std::size_t historyRow) { return bytes_.data() + historyRow * kMaxColumns; }

 private:
  // What a row holds before its line is read never matters: the bounds rules never let a
  // position reach a line not yet read.
  std::vector<unsigned char> bytes_;
};

// Where each copy position looks from the current line: its row, or none above the image.
struct LineReach {
  std::array<const unsigned char*, 16> row{};
  std::array<bool, 16> inImage{};
};

LineReach reachOfLine(LineHistory& history, std::size_t historyRow, std::size_t y) {
  LineReach reach;
  for (std::size_t k = 1; k < kCopyPositions.size(); ++k) {
    const int dy = kCopyPositions[k].dy;
    reach.inImage[k] = static_cast<long>(y) + dy >= 0;
    const std::size_t row =
        (historyRow + kHistoryRows - static_cast<std::size_t>(-dy)) % kHistoryRows;
    reach.row[k] = history.row(row);
  }
  return reach;
}

bool matches(const LineReach& reach, std::size_t k, std::size_t x, unsigned char b0,
             unsigned char b1) {
  const unsigned char* at = reach.row[k] + (static_cast<long>(x) + kCopyPositions[k].dx);
  return at[0] == b0 && at[1] == b1;
}

// The flag of the unit at column x: the preferred candidate (what the unit above chose)
// first, then the search order; 0 when no position holds the same two bytes.
unsigned char chooseFlag(const LineReach& reach, std::size_t x, unsigned char b0, unsigned char b1,
                         unsigned char& previousFlag) {
  // A non-zero entry was found by the search at this column on an earlier line, where its
  // position passed the bounds rules; they hold on every later line too.
  if (previousFlag != 0 && matches(reach, previousFlag, x, b0, b1)) return previousFlag;
  for (const unsigned char k : kSearchOrder) {
    if (!reach.inImage[k] || static_cast<long>(x) + kCopyPositions[k].dx < 0) continue;
    if (matches(reach, k, x, b0, b1)) {
      previousFlag = k;
      return k;
    }
  }
  previousFlag = 0;
  return 0;
}

}  // namespace

void runReferenceFlagBPass(LineSource& lines, const EncoderGeometry& geometry, Console& console,
                           ImageStore& store, MagHeader& header) {
  const std::size_t width = geometry.paddedWidth;
  const std::size_t q = geometry.flagBytesPerLine();
  LineHistory lineHistory;
  // The flag the search found for the unit at each (even) column on the line above.
  std::vector<unsigned char> previousFlag(kMaxColumns, 0);
  std::size_t historyRow = 0;
  header.pixelDataSize = 0;

  console.print("フラグＢを生成しています。\n");
  for (std::size_t y = 0; y < geometry.height; ++y) {
    console.print("（%4d）ＬＩＮＥ生成中。\r", static_cast<int>(y));
    unsigned char* line = lineHistory.row(historyRow);
    const std::size_t got = lines.readLine(line, geometry.ownWidth);
    std::fill(line + geometry.ownWidth, line + width, 0);  // the padded columns
    // Units are taken until the first one whose bytes are missing.
    const std::size_t lineEnd = got < geometry.ownWidth ? got / 2 * 2 : width;

    const LineReach reach = reachOfLine(lineHistory, historyRow, y);
    unsigned char* flags = store.flagB.data() + y * q;
    for (std::size_t x = 0; x < lineEnd; x += 2) {
      const unsigned char b0 = line[x];
      const unsigned char b1 = line[x + 1];
      const unsigned char flag = chooseFlag(reach, x, b0, b1, previousFlag[x]);
      if (flag == 0) {
        store.appendUnit(b0, b1);
        header.pixelDataSize += 2;
      }
      // Units alternate high and low nibble; every line starts on a high nibble.
      unsigned char& flagByte = flags[x / 4];
      if (x % 4 == 0) {
        flagByte = static_cast<unsigned char>(flag << 4);
      } else {
        flagByte = static_cast<unsigned char>(flagByte | flag);
      }
    }
    if (got < geometry.ownWidth) throw Failure(Message::kImageDataEndedEarly);
    historyRow = historyRow + 1 == kHistoryRows ? 0 : historyRow + 1;
  }
}

void runReferenceFlagAPass(const EncoderGeometry& geometry, Console& console, ImageStore& store,
                           MagHeader& header) {
  const std::size_t q = geometry.flagBytesPerLine();
  // The raw flag bytes of the line above; the line above the first counts as all zeros.
  std::vector<unsigned char> previousFlag(q, 0);
  unsigned char* const flagB = store.flagB.data();
  std::size_t flagBCursor = 0;      // next raw flag byte to read
  std::size_t flagBPackCursor = 0;  // next packed byte; never passes flagBCursor
  std::size_t flagACursor = 0;      // flag A byte that receives the current bit
  unsigned char flagBit = 0x80;
  std::uint32_t flagBSize = 0;
  store.flagA[flagACursor] = 0;
  store.flagACount = 0;

  console.print("\nフラグＡを生成しています。\n");
  for (std::size_t y = 0; y < geometry.height; ++y) {
    for (std::size_t i = 0; i < q; ++i) {
      const unsigned char raw = flagB[flagBCursor++];
      const auto value = static_cast<unsigned char>(raw ^ previousFlag[i]);
      previousFlag[i] = raw;
      // Written even when zero: that byte may become the pad byte behind the packed bytes.
      flagB[flagBPackCursor] = value;
      if (value != 0) {
        ++flagBPackCursor;
        ++flagBSize;
        store.flagA[flagACursor] = static_cast<unsigned char>(store.flagA[flagACursor] | flagBit);
      }
      flagBit = static_cast<unsigned char>(flagBit >> 1);
      if (flagBit == 0) {
        flagBit = 0x80;
        store.flagA[++flagACursor] = 0;
        ++store.flagACount;
      }
    }
  }
  header.flagBSize = flagBSize;
}

MagSections encodeImageReference(LineSource& lines, const PictureGeometry& picture,
                                 Console& console, ImageStore& store, MagHeader& header) {
  const EncoderGeometry geometry = encoderGeometry(picture);
  runReferenceFlagBPass(lines, geometry, console, store, header);
  runReferenceFlagAPass(geometry, console, store, header);
  return encodedSections(geometry, store, header);
}

}  // namespace veldrin
