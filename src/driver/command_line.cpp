#include "driver/command_line.h"

#include "core/messages.h"
#include "platform/environment.h"

namespace veldrin {
namespace {

// A read origin number outside the 16-bit range the MAG header holds is a parameter error.
constexpr std::int64_t kOriginMin = -32768;
constexpr std::int64_t kOriginMax = 32767;

void readOrigin(const std::string& argument, std::string_view text, ConversionSettings& settings) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return;  // no comma: the option has no effect
  const DecimalRead x = readDecimal(text.substr(0, comma));
  const std::string_view afterComma = text.substr(comma + 1);
  if (!readWord(afterComma)) {
    throw Failure(Message::kParameterError, argument)
        .because("nothing after the comma in '" + argument + "'");
  }
  const DecimalRead y = readDecimal(afterComma);
  for (const DecimalRead* read : {&x, &y}) {
    if (read->digits && (read->value < kOriginMin || read->value > kOriginMax)) {
      throw Failure(Message::kParameterError, argument)
          .because("a read origin out of range in '" + argument + "' (-32768 to 32767)");
    }
  }
  if (x.digits) settings.readOriginX = static_cast<int>(x.value);
  if (y.digits) settings.readOriginY = static_cast<int>(y.value);
}

// '-' and '/' introduce options. On this system a path starts with '/' too; an option's
// text never holds a further '/', so "/usr/pic.tif" is a file name while "/i" stays one.
bool isOption(const std::string& argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             ConversionSettings& settings) {
  CommandLine line;
  if (arguments.empty()) {
    line.usage = true;
    return line;
  }
  for (const std::string& argument : arguments) {
    if (!isOption(argument)) {
      if (line.names.size() == 2) {
        throw Failure(Message::kParameterError, argument)
            .because("a third file name '" + argument +
                     "' (veldrin takes a TIFF file and a MAG file)");
      }
      line.names.push_back(argument);
      continue;
    }
    const char letter = argument.size() > 1 ? argument[1] : '\0';
    const std::string_view text =
        std::string_view(argument).substr(std::min<std::size_t>(2, argument.size()));
    switch (letter) {
      case 'O':
      case 'o':
        readOrigin(argument, text, settings);
        break;
      case 'U':
      case 'u':
        if (const auto word = readWord(text)) {
          settings.userName = std::string(*word);
        } else if (!settings.userName) {
          settings.userName = std::string();  // even without a word the environment is not asked
        }
        break;
      case 'C':
      case 'c':
        // 0x1A ends the text part of a MAG file: the comment ends before it. What is left
        // of an empty word is no comment, as with no word at all.
        if (const auto word = readWord(text); word && word->front() != '\x1A') {
          settings.comment = std::string(word->substr(0, word->find('\x1A')));
        }
        break;
      case 'I':
      case 'i':
        settings.detailListing = true;
        break;
      case '?':
        line.usage = true;
        return line;
      default:
        throw Failure(Message::kParameterError, argument)
            .because(letter == '\0' ? "an option without a letter '" + argument + "'"
                                    : "unknown option '" + argument + "'");
    }
  }
  return line;
}

std::size_t extensionDot(const std::string& name) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The backslash separates folders as it always has; on this system '/' does too, so
    // that "../pic" and "photos.old/cat" find no extension in a folder name.
    if (name[i] == '\\' || name[i] == '/')
      k = 0;
    else if (name[i] == '.')
      k = i;
  }
  return k;
}

bool endsLikeAFolder(const std::string& name) { return name.ends_with('/'); }

std::string magNameInFolder(const std::string& folder, const std::string& tiff) {
  const std::size_t separator = tiff.find_last_of("\\/");
  const std::string last = separator == std::string::npos ? tiff : tiff.substr(separator + 1);
  const std::size_t dot = extensionDot(last);
  return folder + (folder.ends_with('/') ? "" : "/") + (dot > 0 ? last.substr(0, dot) : last) +
         ".mag";
}

FileNames buildFileNames(const std::vector<std::string>& names) {
  FileNames files;
  const std::string& first = names.at(0);
  const std::size_t dot = extensionDot(first);
  files.tiff = dot > 0 ? first : first + ".tif";
  if (names.size() == 1) {
    files.mag = (dot > 0 ? first.substr(0, dot) : first) + ".mag";
  } else {
    const std::string& second = names[1];
    files.mag = extensionDot(second) > 0 ? second : second + ".mag";
  }
  return files;
}

}  // namespace veldrin
