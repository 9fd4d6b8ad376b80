/*
 * Builds the names and counts that messages show, and derives output names from input names by
 * their text alone, without a look at the file system. "-" is singled out before any quoting or
 * change of extension, and outputInFolder leaves the extension to defaultOutputName.
 */
#include "cli/names.h"

namespace veldrin::cli {

std::string quote(std::string_view name) {
  std::string text;
  text.reserve(name.size() + 2);
  text += '\'';
  text += name;
  text += '\'';
  return text;
}

std::string inputName(std::string_view name) {
  return name == kStandardStream ? std::string("standard input") : quote(name);
}

std::string outputName(std::string_view name) {
  return name == kStandardStream ? std::string("standard output") : quote(name);
}

std::string defaultOutputName(std::string_view input, std::string_view extension) {
  if (input == kStandardStream) return std::string(kStandardStream);
  const std::size_t slash = input.rfind('/');
  const std::size_t lastPart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = input.rfind('.');
  // A dot counts only after the first character of the last part: "a.b/pic" (dot at 1, last part
  // at 4) and ".hidden" stay whole and get the extension appended.
  const std::string_view stem =
      dot != std::string_view::npos && dot > lastPart ? input.substr(0, dot) : input;
  std::string name(stem);
  name += extension;
  return name;
}

std::string outputInFolder(std::string_view folder, std::string_view input,
                           std::string_view extension) {
  // A name given with a slash at its end ("pics/") still has its last part.
  while (input.size() > 1 && input.back() == '/') input.remove_suffix(1);
  const std::size_t slash = input.rfind('/');
  const std::string_view lastPart =
      slash == std::string_view::npos ? input : input.substr(slash + 1);
  std::string path(folder);
  // "out" and "out/" both lead to "out/pic.mag".
  if (!path.empty() && path.back() != '/') path += '/';
  path += defaultOutputName(lastPart, extension);
  return path;
}

std::string counted(std::uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count);
  text += ' ';
  text += noun;
  if (count != 1) text += 's';
  return text;
}

}  // namespace veldrin::cli
