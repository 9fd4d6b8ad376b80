/*
 * Pulls a code block out of the README by scanning its lines with two flags, one for the section
 * and one for the block.
 */
#include "support/readme.h"

#include <fstream>

namespace veldrin::test {

std::vector<std::string> readmeBlock(std::string_view section) {
  std::ifstream readme(std::string(VELDRIN_SOURCE_DIR) + "/README.md");
  const std::string heading = "## " + std::string(section);
  std::vector<std::string> lines;
  std::string line;
  bool inSection = false;
  bool inBlock = false;
  while (std::getline(readme, line)) {
    // Deeper headings such as "### " do not match and so stay inside the section.
    if (line.starts_with("## ")) inSection = line == heading;
    if (!inSection) continue;
    if (line.starts_with("```")) {
      if (inBlock) break;
      inBlock = true;
    } else if (inBlock && !line.empty()) {
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace veldrin::test
