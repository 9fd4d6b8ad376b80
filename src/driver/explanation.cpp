#include "driver/explanation.h"

#include <cstring>

namespace veldrin {
namespace {

bool concernsTheMagFile(Message message) {
  switch (message) {
    case Message::kMagOpen:
    case Message::kSameFile:
    case Message::kMagIsTiff:
      return true;
    default:
      return message >= Message::kWrite1;
  }
}

// The English meaning of a message when the place that met it gave no reason of its own.
std::string plainMeaning(Message message) {
  switch (message) {
    case Message::kNoTiffName:
      return "no TIFF file named";
    case Message::kTiffOpen:
      return "cannot open";
    case Message::kMagOpen:
      return "cannot create";
    case Message::kSameFile:
      return "is the TIFF file itself";
    case Message::kMagIsTiff:
      return "is a TIFF picture, not a MAG file";
    case Message::kTiffUnreadable:
      return "cannot be read at the picture data";
    case Message::kTiffEndedEarly:
      return "the file ends inside its directory or tables";
    case Message::kPaletteUnreadable:
      return "the colour map cannot be read";
    case Message::kImageDataEndedEarly:
      return "the picture data end before the last line";
    case Message::kMemoryFlags:
    case Message::kMemoryChunk:
      return "not enough memory for the picture";
    default:
      return message >= Message::kWrite1 ? "cannot write" : "the file is refused";
  }
}

// Refusals of a picture that veldrin-import turns into one veldrin reads.
bool importHelps(Message message) {
  switch (message) {
    case Message::kByteOrder:
    case Message::kTooWide:
    case Message::kOddWidth:
    case Message::kTooTall:
    case Message::kCompression:
    case Message::kPaletteForm:
    case Message::kNot256Colours:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string shellWord(const std::string& name) {
  const bool safe = !name.empty() && name.find_first_not_of(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789._/+,:@%=-") == std::string::npos;
  if (safe && name.front() != '-') return name;
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string explainFailure(const Failure& failure, const FailureContext& context) {
  const Message message = failure.message();
  if (message == Message::kUsage) return "";
  std::string reason = failure.reason().empty() ? plainMeaning(message) : failure.reason();
  if (context.systemError != 0 && failure.reason().empty()) {
    reason += ": ";
    reason += std::strerror(context.systemError);
  }
  if (message == Message::kParameterError || message == Message::kNoTiffName) {
    return reason + "; `veldrin '-?'` shows the usage";
  }
  if (context.files == nullptr) return reason;
  const std::string& subject =
      concernsTheMagFile(message) ? context.files->mag : context.files->tiff;
  std::string line = subject + ": " + reason;
  if (message == Message::kMagIsTiff || message == Message::kSameFile) {
    line +=
        "; name the MAG file to write, for instance " + shellWord(context.files->tiff) + " out.mag";
  } else if (importHelps(message) || (message == Message::kTiffEndedEarly &&
                                      failure.reason().starts_with("not a TIFF file"))) {
    const std::string name = shellWord(context.files->tiff);
    if (failure.reason().starts_with("not a TIFF file")) {
      line += "; convert it with `veldrin-import " + name + "`";
    } else {
      line += std::string("; make ") +
              (message == Message::kCompression ? "an uncompressed copy" : "a copy veldrin reads") +
              " with `veldrin-import --tiff " + name +
              "` or convert it directly with `veldrin-import " + name + "`";
    }
  }
  return line;
}

}  // namespace veldrin
