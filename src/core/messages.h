#pragma once
// Every failure of a run: its text and its exit status in one table, and the one exception
// type that carries a failure from where it is met to the end of the run.

#include <optional>
#include <string>

#include "core/exit_status.h"
#include "platform/console.h"

namespace veldrin {

/// The failures a run can end with. Each has one row in the table (messageText).
enum class Message {
  kParameterError,  // %s: the whole offending argument
  kNoTiffName,
  kTiffOpen,
  kMagOpen,
  kSameFile,
  kMagIsTiff,       // the MAG name is an existing TIFF file
  kMagIsPicture,    // the MAG name is an existing picture of another kind
  kTiffUnreadable,  // cannot be positioned at the image data
  kTiffEndedEarly,  // in the head, the directory, the strip tables or the colour map
  kByteOrder,
  kTooWide,
  kOddWidth,
  kTooTall,
  kCompression,
  kPaletteForm,
  kNoImageData,
  kNot256Colours,  // %d: bits per sample
  kPaletteUnreadable,
  kMemoryFlags,          // flag A or flag B buffer
  kMemoryChunk,          // a pixel chunk
  kImageDataEndedEarly,  // in the encoder: status 1
  kWrite1,
  kWrite2,
  kWrite3_1,
  kWrite3_2,
  kWrite4,
  kWrite5,
  kWrite6_1,
  kWrite6_2,
  kWrite6_3,
  kWrite7,
  kWrite8,
  kWrite9_1,
};

/// The file the English line of a failure names.
enum class Subject {
  kTiff,  ///< the TIFF file
  kMag,   ///< the MAG file
};

/// The way out the English line of a failure suggests.
enum class Hint {
  kNone,
  kUsage,             ///< the usage text shows the command line
  kNameTheMag,        ///< name a MAG file to write
  kUncompressedCopy,  ///< veldrin-import makes an uncompressed copy, or converts it directly
  kReadableCopy,      ///< veldrin-import makes a copy veldrin reads, or converts it directly
  kConvert,           ///< not a TIFF file: veldrin-import converts it
};

/// One row of the message table.
struct MessageText {
  Message message;
  const char* text;  ///< UTF-8 in the source; printed as Shift_JIS
  ExitStatus status;
  const char* meaning;  ///< in English, for when the place that met it gives no reason
  Subject subject;
  Hint hint;
};

/// The row of a failure.
const MessageText& messageText(Message message);

/// A failure met during a run of any of the three programs: thrown where it is met, caught
/// once at the end of the run, which prints its one message and ends with its status.
class Failure {
 public:
  explicit Failure(Message message) : message_(message) {}
  Failure(Message message, std::string argument)
      : message_(message), argument_(std::move(argument)) {}
  Failure(Message message, long number) : message_(message), number_(number) {}
  /// A failure of veldrin-import or veldrin-preview: its status and its English line, which
  /// names the file it concerns ("'holiday.png' exists and is not a preview; ...").
  Failure(ExitStatus status, std::string text) : status_(status), text_(std::move(text)) {}

  /// What was found, in a few English words for the user ("compression 8 (Deflate) is not
  /// supported"); the message itself stays as it is.
  Failure&& because(std::string reason) && {
    reason_ = std::move(reason);
    return std::move(*this);
  }
  /// The way out to suggest in place of the row's, where the place that met the failure
  /// knows better (a file that is no TIFF file at all).
  Failure&& suggesting(Hint hint) && {
    hint_ = hint;
    return std::move(*this);
  }

  /// veldrin's message; only for a failure made from one.
  Message message() const { return message_.value(); }
  ExitStatus status() const { return message_ ? messageText(*message_).status : status_; }
  /// The English line of a failure of veldrin-import or veldrin-preview; empty for veldrin's.
  const std::string& text() const { return text_; }
  const std::string& reason() const { return reason_; }
  /// The way out: the one given at the throw, else the row's.
  Hint hint() const { return hint_ ? *hint_ : messageText(message()).hint; }
  /// Prints the message with its argument, if it takes one.
  void print(Console& console) const;

 private:
  std::optional<Message> message_;
  ExitStatus status_ = ExitStatus::kSuccess;
  std::string text_;
  std::string argument_;
  long number_ = 0;
  std::string reason_;
  std::optional<Hint> hint_;
};

}  // namespace veldrin
