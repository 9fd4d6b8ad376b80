/*
 * Holds the message table and turns a caught Failure into its printed text. A Message value is
 * itself the index of its row, so the enumerators and the rows must keep the same order; two
 * compile-time checks enforce this. Failure takes its status and, unless one was given at the
 * throw, its hint from the same row, while print() picks the argument that the row's placeholder
 * needs. Adding a message therefore means a new enumerator, a row at the same place and, if its
 * text has a placeholder, a case in print().
 */
#include "core/messages.h"

#include <cstddef>

namespace veldrin {
namespace {

// Each row: the message, its text, its exit status, and for a user at a terminal its
// English meaning, the file it concerns and the way out.
constexpr MessageText kMessages[] = {
    {Message::kParameterError, "パラメタ（%s）の指定が間違っています。\n", ExitStatus::kParameter,
     "the file is refused", Subject::kTiff, Hint::kUsage},
    {Message::kNoTiffName, "ＴＩＦＦファイルが指定されてません。", ExitStatus::kParameter,
     "no TIFF file named", Subject::kTiff, Hint::kUsage},
    {Message::kTiffOpen, "ＴＩＦＦファイルをオープンできません。\n", ExitStatus::kOpen,
     "cannot open", Subject::kTiff, Hint::kNone},
    {Message::kMagOpen, "ＭＡＧファイルをオープンできません。\n", ExitStatus::kOpen,
     "cannot create", Subject::kMag, Hint::kNone},
    {Message::kSameFile, "ＴＩＦＦファイルとＭＡＧファイルが同じファイルです。\n",
     ExitStatus::kOpen, "is the TIFF file itself", Subject::kMag, Hint::kNameTheMag},
    {Message::kMagIsTiff, "ＭＡＧファイルとして指定したファイルはＴＩＦＦファイルです。\n",
     ExitStatus::kOpen, "is a TIFF picture, not a MAG file", Subject::kMag, Hint::kNameTheMag},
    {Message::kMagIsPicture, "ＭＡＧファイルとして指定したファイルは画像ファイルです。\n",
     ExitStatus::kOpen, "is a picture, not a MAG file", Subject::kMag, Hint::kNameTheMag},
    {Message::kTiffUnreadable, "ＴＩＦＦファイルを読めません。\n", ExitStatus::kRefused,
     "cannot be read at the picture data", Subject::kTiff, Hint::kNone},
    {Message::kTiffEndedEarly, "ＴＩＦＦファイルが途中で終りました。\n", ExitStatus::kRefused,
     "the file ends inside its directory or tables", Subject::kTiff, Hint::kNone},
    {Message::kByteOrder, "Byte orderが未定義の値です。\n", ExitStatus::kRefused,
     "the file is refused", Subject::kTiff, Hint::kConvert},
    {Message::kTooWide, "このファイルは横幅が大きすぎます。\n", ExitStatus::kRefused,
     "the file is refused", Subject::kTiff, Hint::kReadableCopy},
    {Message::kOddWidth, "申し訳有りませんが，横幅が偶数でないため対応できません。\n",
     ExitStatus::kRefused, "the file is refused", Subject::kTiff, Hint::kReadableCopy},
    {Message::kTooTall, "このファイルは縦幅が大きすぎます。\n", ExitStatus::kRefused,
     "the file is refused", Subject::kTiff, Hint::kReadableCopy},
    {Message::kCompression, "圧縮はサポートしていません。\n", ExitStatus::kRefused,
     "the file is refused", Subject::kTiff, Hint::kUncompressedCopy},
    {Message::kPaletteForm, "残念ながらこのパレット形式は表示できません。\n", ExitStatus::kRefused,
     "the file is refused", Subject::kTiff, Hint::kReadableCopy},
    {Message::kNoImageData, "画像データ部がありません。\n", ExitStatus::kRefused,
     "the file is refused", Subject::kTiff, Hint::kNone},
    {Message::kNot256Colours, "このＴＩＦＦファイルは２５６色ではありません(bits=%d)。\n",
     ExitStatus::kRefused, "the file is refused", Subject::kTiff, Hint::kReadableCopy},
    {Message::kPaletteUnreadable, "ＴＩＦＦファイルのパレットが読めません。\n",
     ExitStatus::kRefused, "the colour map cannot be read", Subject::kTiff, Hint::kNone},
    {Message::kMemoryFlags, "メモリが少なくて動きません。\n", ExitStatus::kRefused,
     "not enough memory for the picture", Subject::kTiff, Hint::kNone},
    {Message::kMemoryChunk, "メモリが少なくて動きません．\n", ExitStatus::kRefused,
     "not enough memory for the picture", Subject::kTiff, Hint::kNone},
    {Message::kImageDataEndedEarly, "ＴＩＦＦファイルが途中で終りました。\n",
     ExitStatus::kWriteFailed, "the picture data end before the last line", Subject::kTiff,
     Hint::kNone},
    {Message::kWrite1, "ＭＡＧファイルの書き込みに失敗しました(1)。\n", ExitStatus::kWriteFailed,
     "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite2, "ＭＡＧファイルの書き込みに失敗しました(2)。\n", ExitStatus::kWriteFailed,
     "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite3_1, "ＭＡＧファイルの書き込みに失敗しました(3-1)。\n",
     ExitStatus::kWriteFailed, "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite3_2, "ＭＡＧファイルの書き込みに失敗しました(3-2)。\n",
     ExitStatus::kWriteFailed, "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite4, "ＭＡＧファイルの書き込みに失敗しました(4)。\n", ExitStatus::kWriteFailed,
     "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite5, "ＭＡＧファイルの書き込みに失敗しました(5)。\n", ExitStatus::kWriteFailed,
     "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite6_1, "ＭＡＧファイルの書き込みに失敗しました(6-1)。\n",
     ExitStatus::kWriteFailed, "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite6_2, "ＭＡＧファイルの書き込みに失敗しました(6-2)。\n",
     ExitStatus::kWriteFailed, "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite6_3, "ＭＡＧファイルの書き込みに失敗しました(6-3)。\n",
     ExitStatus::kWriteFailed, "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite7, "ＭＡＧファイルの書き込みに失敗しました(7)。\n", ExitStatus::kWriteFailed,
     "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite8, "ＭＡＧファイルの書き込みに失敗しました(8)。\n", ExitStatus::kWriteFailed,
     "cannot write", Subject::kMag, Hint::kNone},
    {Message::kWrite9_1, "ＭＡＧファイルの書き込みに失敗しました(9-1)．\n",
     ExitStatus::kWriteFailed, "cannot write", Subject::kMag, Hint::kNone},
};

// The array takes its size from its rows, so a forgotten row would otherwise go unnoticed until a
// lookup ran past the end. The count comes from the last enumerator, as the values start at 0 and
// have no gaps; a message added after kWrite9_1 must take its place here.
static_assert(std::size(kMessages) == static_cast<std::size_t>(Message::kWrite9_1) + 1,
              "one row for every message");
// The right number of rows is not enough: with the rows of kTiffOpen (2) and kMagOpen (3)
// exchanged, the count would still hold, but each failure would print the other's text. The lambda
// runs during compilation, so a misplaced row stops the build and costs nothing at run time.
static_assert(
    [] {
      for (std::size_t i = 0; i < std::size(kMessages); ++i) {
        // This is where the row's own message field is needed: it states which index the row
        // belongs to.
        if (kMessages[i].message != static_cast<Message>(i)) return false;
      }
      return true;
    }(),
    "the rows in the order of the messages");

}  // namespace

// A plain index without a range check, which relies on the two checks above and on `message` being
// a declared enumerator. The row lives as long as the program, so callers may keep the reference.
// Look rows up by message, not by text: kTiffEndedEarly and kImageDataEndedEarly share one text
// but end with the statuses 4 and 1.
const MessageText& messageText(Message message) {
  return kMessages[static_cast<std::size_t>(message)];
}

// The text serves as a format string, so the argument passed must match its placeholder in type. A
// message that takes an argument has to be thrown with the matching constructor; otherwise an
// empty string or 0 is printed in its place.
void Failure::print(Console& console) const {
  if (!message_) return;  // the tools print their own English line
  const char* text = messageText(*message_).text;
  switch (*message_) {
    case Message::kParameterError:
      console.print(text, argument_.c_str());
      return;
    case Message::kNot256Colours:
      // The number is kept as a long but %d takes an int, hence the cast; a picture of 4 bits
      // prints "(bits=4)".
      console.print(text, static_cast<int>(number_));
      return;
    // A new text with %s must not end up here, where it would be handed the number 0 instead of a
    // string.
    default:
      console.print(text, 0);  // texts without a placeholder ignore the argument
      return;
  }
}

}  // namespace veldrin
