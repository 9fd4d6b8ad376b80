/*
 * Turns a failure into one line of text: the file, the reason, the way out. explainFailure joins
 * them, taking the reason from the failure or else from the message table. hintText words the way
 * out as a command, its file names passed through shellWord.
 */
#include "driver/explanation.h"

#include <cstring>

namespace veldrin {
namespace {

// The way out, after the line's reason: the commands name the TIFF file as typed.
std::string hintText(Hint hint, const FileNames& files) {
  const std::string name = shellWord(files.tiff);
  const auto copyAndConvert = [&](const char* copy) {
    return std::string("; make ") + copy + " with `veldrin-import --tiff " + name + " " +
           shellWord(copyName(files.tiff)) + "` or convert it directly with `veldrin-import " +
           name + "`";
  };
  switch (hint) {
    case Hint::kNameTheMag:
      return "; name the MAG file to write, for instance " + name + " out.mag";
    case Hint::kUncompressedCopy:
      return copyAndConvert("an uncompressed copy");
    case Hint::kReadableCopy:
      return copyAndConvert("a copy veldrin reads");
    case Hint::kConvert:
      return "; convert it with `veldrin-import " + name + "`";
    case Hint::kNone:
    case Hint::kUsage:
      return "";
  }
  return "";
}

}  // namespace

std::string copyName(const std::string& tiff) {
  // veldrin-import refuses to write its copy over the picture it reads: a name of its own.
  const std::size_t dot = extensionDot(tiff);
  // Dot 0 means no extension, so "scan" gives "scan-8bit.tif".
  return (dot > 0 ? tiff.substr(0, dot) : tiff) + "-8bit.tif";
}

std::string shellWord(const std::string& name) {
  // An empty name is quoted too: as '' it still counts as a word.
  const bool safe = !name.empty() && name.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789._/+,:@%=-") == std::string::npos;
  if (safe && name.front() != '-') return name;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, follows as \' and
  // opens it again: it's becomes 'it'\''s'.
  for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string explainFailure(const Failure& failure, const FailureContext& context) {
  const MessageText& row = messageText(failure.message());
  std::string reason = failure.reason().empty() ? row.meaning : failure.reason();
  // The system's text only completes the table's general meaning; a reason given by the failure
  // stands as it is.
  if (context.systemError != 0 && failure.reason().empty()) {
    reason += ": ";
    reason += std::strerror(context.systemError);
  }
  const Hint hint = failure.hint();
  if (hint == Hint::kUsage) return reason + "; `veldrin '-?'` shows the usage";
  // Before the names are built there is no file to put in front or to name in a command.
  if (context.files == nullptr) return reason;
  const std::string& subject =
      row.subject == Subject::kMag ? context.files->mag : context.files->tiff;
  return subject + ": " + reason + hintText(hint, *context.files);
}

}  // namespace veldrin
