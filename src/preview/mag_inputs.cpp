/*
 * Expands folders in a list of names into the MAG files directly inside them. withFoldersListed
 * passes other names through untouched and puts a folder's sorted files in the folder's own place.
 */
#include "preview/mag_inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/names.h"
#include "core/messages.h"

namespace veldrin {
namespace {

// Old collections come from systems that wrote names in capitals (PIC.MAG).
bool isMagName(const std::string& name) {
  // The name needs something before the extension: "a.mag" counts, ".mag" alone does not.
  if (name.size() <= 4) return false;
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return extension == ".mag";
}

std::vector<std::string> magFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  // A failed open or increment sets error and ends the loop, so the check after it covers both.
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    // Kept apart from error, so an entry that cannot be examined is skipped and the listing goes
    // on.
    std::error_code kind;
    if (isMagName(name) && std::filesystem::is_regular_file(entry->path(), kind)) {
      names.push_back(name);
    }
  }
  if (error) {
    throw Failure(ExitStatus::kOpen,
                  "cannot read the folder " + cli::quote(folder) + ": " + error.message());
  }
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(names.begin(), names.end());
  // "pics" and "pics/" both give "pics/a.mag".
  const std::string prefix = folder.back() == '/' ? folder : folder + '/';
  for (std::string& name : names) name = prefix + name;
  return names;
}

}  // namespace

std::vector<std::string> withFoldersListed(const std::vector<std::string>& names) {
  std::vector<std::string> listed;
  std::string lastFolder;
  for (const std::string& name : names) {
    std::error_code error;
    // A name that does not exist also passes through, so its failure comes when it is opened.
    if (name == cli::kStandardStream || !std::filesystem::is_directory(name, error)) {
      listed.push_back(name);
      continue;
    }
    const std::vector<std::string> inside = magFilesIn(name);
    listed.insert(listed.end(), inside.begin(), inside.end());
    lastFolder = name;
  }
  if (listed.empty()) {
    throw Failure(ExitStatus::kParameter,
                  "no MAG file given: " + cli::quote(lastFolder) + " holds no file named *.mag");
  }
  return listed;
}

}  // namespace veldrin
