/*
 * Renders what was parsed from a MAG file as aligned text or as one line of JSON, and builds the
 * veldrin options that give its texts and origin back. infoText and infoJson print a field only if
 * the part it comes from was found (signature, header offset or header), so a damaged file still
 * yields what could be read. Texts from the file are converted from CP932 to UTF-8; the text form
 * then also replaces control characters, while JSON relies on its own escaping.
 */
#include "preview/mag_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/cp932.h"

namespace veldrin {
namespace {

// The user name field is filled with blanks after the name.
std::string_view withoutFill(std::string_view field) {
  // Only blanks at the end go, those inside a name stay; a field of nothing but blanks gives an
  // empty view.
  const std::size_t end = field.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1);
}

std::string fileText(std::string_view bytes) { return cp932ToUtf8(bytes); }

// Control characters as their pictures: U+2400 + c, and U+2421 for DEL.
std::string shownOnTerminal(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they pass through unchanged and
    // testing byte by byte is enough.
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
      continue;
    }
    // The picture is written as three UTF-8 bytes: ESC, 0x1B, becomes U+241B, that is E2 90 9B.
    const unsigned picture = byte == 0x7F ? 0x2421 : 0x2400 + byte;
    out.push_back(static_cast<char>(0xE0 | picture >> 12));
    out.push_back(static_cast<char>(0x80 | (picture >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (picture & 0x3F)));
  }
  return out;
}

std::string hexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : ", ") + word;
  return out;
}

// Where a 200-line picture is shown with its lines doubled.
bool twoHundredLines(const MagHeader& header) {
  return (header.screenMode & kScreenMode200Lines) != 0;
}

// Values line up after 17 characters: two blanks, the label, the colon and the padding. A label
// may have at most 14 characters, since the padding is an unsigned difference that would wrap
// around.
void line(std::string& out, const char* label, const std::string& value) {
  out += "  ";
  out += label;
  out += ':';
  out.append(14 - std::string_view(label).size(), ' ');
  out += value;
  out += '\n';
}

std::string sectionText(const MagSection& section) {
  return std::to_string(section.size) + (section.size == 1 ? " byte" : " bytes") +
         " at header offset " + std::to_string(section.offset);
}

// A text as veldrin's -u or -c takes it back: its UTF-8, when that is one word of
// printable characters that converts back to the same bytes.
std::optional<std::string> givenBack(std::string_view bytes) {
  // A blank or control character refuses the text, but an empty text passes and comes back as an
  // empty string. Second bytes of CP932 characters start at 0x40 and skip 0x7F, so none is
  // mistaken for a control character.
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  std::string utf8 = fileText(bytes);
  // CP932 has characters with more than one code; the way back may pick another code, and such a
  // text is refused because its bytes would change.
  if (utf8ToCp932(utf8) != std::string(bytes)) return std::nullopt;
  return utf8;
}

// An option and its text as one word of a POSIX shell: the text in single quotes unless
// every character is one the shell takes as it is.
std::string shellWord(std::string_view option, const std::string& text) {
  // An empty text counts as plain, so the option then stands alone.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
  });
  std::string word(option);
  if (plain) return word + text;
  word += '\'';
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes: this closes them, adds an escaped quote
      // and opens them again, so a'b becomes 'a'\''b'.
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + '\'';
}

}  // namespace

// Either options or refused gets set, never both: one text that cannot be given back refuses the
// whole line, as options for the rest would not restore the file's texts.
VeldrinOptions veldrinOptionsOf(std::string_view userNameField, std::string_view comment,
                                const MagHeader& header) {
  VeldrinOptions result;
  // Fill is stripped from the user name alone; a comment is taken whole, so a blank at its end
  // refuses it.
  const std::optional<std::string> userName = givenBack(withoutFill(userNameField));
  const std::optional<std::string> commentText = givenBack(comment);
  if (!userName || !commentText) {
    result.refused = !userName && !commentText ? "user name and comment"
                     : !userName               ? "user name"
                                               : "comment";
    return result;
  }
  // veldrin reads the origin as signed 16-bit numbers and keeps their low 16 bits.
  const auto signed16 = [](std::uint16_t value) {
    // 65528 is written as -8, and 32767 stays as it is.
    return std::to_string(value > 32767 ? static_cast<int>(value) - 65536 : int{value});
  };
  // An origin of 65528, 0 with user name ABC and no comment gives "-o-8,0 -uABC". -u is written
  // even for an empty name, whereas -c is left out for an empty comment.
  result.options = "-o" + signed16(header.xStart) + "," + signed16(header.yStart) + " " +
                   shellWord("-u", *userName);
  if (!commentText->empty()) result.options += " " + shellWord("-c", *commentText);
  return result;
}

std::string infoText(const std::string& fileName, const MagInfo& info) {
  const MagLayout& layout = info.layout;
  // The file's name is not text from inside the MAG file, so it skips the CP932 conversion but
  // still has its control characters replaced.
  std::string out = shownOnTerminal(fileName) + '\n';
  line(out, "file",
       std::to_string(layout.fileSize) + " bytes" +
           (layout.headerOffset ? ", header at " + std::to_string(*layout.headerOffset)
                                : std::string()));
  if (layout.header) {
    const MagHeader& header = *layout.header;
    std::string picture = std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                          " pixels, " + std::to_string(layout.colours) + " colours";
    if (twoHundredLines(header)) {
      picture +=
          ", shown " + std::to_string(layout.width) + " x " + std::to_string(2 * layout.height);
    }
    line(out, "picture", picture);
    // Lines are stored in whole flag bytes: a picture that is not, or does not start on one,
    // shows what else its lines hold.
    if (layout.storedWidth != layout.width) {
      line(out, "stored lines",
           std::to_string(layout.storedWidth) + " columns, the picture from column " +
               std::to_string(layout.leadingColumns));
    }
    line(out, "screen mode",
         hexByte(header.screenMode) + " (" + joined(screenModeWords(header.screenMode)) + ")");
  }
  if (layout.signature) {
    std::string machine = "code '" + shownOnTerminal(fileText(layout.machineCode)) + "'";
    if (layout.header) {
      machine += ", type " + hexByte(layout.header->machineType) + ", flags " +
                 hexByte(layout.header->machineFlags);
    }
    line(out, "machine", machine);
  }
  if (layout.header) {
    line(out, "origin",
         std::to_string(layout.header->xStart) + ", " + std::to_string(layout.header->yStart));
  }
  if (layout.signature) {
    // The order matters: the fill is cut from the raw bytes, then they are converted, and control
    // characters are replaced last because that step works on UTF-8.
    line(out, "user name", shownOnTerminal(fileText(withoutFill(layout.userName))));
  }
  if (layout.headerOffset) line(out, "comment", shownOnTerminal(fileText(layout.comment)));
  if (layout.header) {
    line(out, "palette", sectionText(layout.palette));
    line(out, "flag A", sectionText(layout.flagA));
    line(out, "flag B", sectionText(layout.flagB));
    line(out, "pixel data", sectionText(layout.pixelData));
  }
  // The count past the last section is asked for only when there is no damage; otherwise the
  // damage takes its place as the last line.
  if (!info.damage) {
    const std::uint64_t past = layout.bytesPastLastSection();
    line(out, "after the end",
         past == 0 ? std::string("nothing: the last section ends the file")
                   : std::to_string(past) + " bytes past the last section");
  } else {
    line(out, "damage", *info.damage);
  }
  return out;
}

std::string infoJson(const std::string& fileName, const MagInfo& info) {
  const MagLayout& layout = info.layout;
  // The ordered type keeps keys in the order they are set below. Keys of parts not found are left
  // out, not null; "damage" is there in either case, null when there is none.
  nlohmann::ordered_json json;
  json["file"] = fileName;
  json["fileSize"] = layout.fileSize;
  json["signature"] = layout.signature;
  if (layout.header) {
    const MagHeader& header = *layout.header;
    json["width"] = layout.width;
    json["height"] = layout.height;
    json["storedWidth"] = layout.storedWidth;
    json["leadingColumns"] = layout.leadingColumns;
    json["colours"] = layout.colours;
    json["screenMode"] = header.screenMode;
    json["screenModeWords"] = screenModeWords(header.screenMode);
    // "height" stays the stored line count; this one is doubled for a 200-line screen, so 200
    // gives 400.
    json["shownHeight"] = twoHundredLines(header) ? 2 * layout.height : layout.height;
  }
  if (layout.signature) json["machineCode"] = fileText(layout.machineCode);
  if (layout.header) {
    json["machineType"] = layout.header->machineType;
    json["machineFlags"] = layout.header->machineFlags;
    json["origin"] = {{"x", layout.header->xStart}, {"y", layout.header->yStart}};
  }
  if (layout.signature) json["userName"] = fileText(withoutFill(layout.userName));
  if (layout.headerOffset) {
    json["comment"] = fileText(layout.comment);
    json["headerOffset"] = *layout.headerOffset;
  }
  if (layout.header) {
    // The offsets count from the header, as in the text form; a position in the file needs
    // headerOffset added.
    const auto section = [](const MagSection& s) {
      return nlohmann::ordered_json{{"offset", s.offset}, {"size", s.size}};
    };
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    json["sections"] = {{"palette", section(layout.palette)},
                        {"flagA", section(layout.flagA)},
                        {"flagB", section(layout.flagB)},
                        {"pixelData", section(layout.pixelData)}};
  }
  if (!info.damage) {
    json["bytesPastLastSection"] = layout.bytesPastLastSection();
    json["damage"] = nullptr;
  } else {
    json["damage"] = *info.damage;
  }
  // An indent of -1 keeps the object on one line. A file name may hold bytes that are not UTF-8,
  // on which dump would throw by default; replace writes U+FFFD instead. The caller in the batch
  // drops the closing newline, so both forms must end with one.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace veldrin
