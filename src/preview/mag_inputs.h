#pragma once
// The MAG files a run of many files is given: names of files, and folders that stand for
// the MAG files in them, as collections are kept.

#include <string>
#include <vector>

namespace veldrin {

/// The names as they are, but each folder replaced by the MAG files directly in it: the
/// regular files (through links) whose names end in ".mag" in any case, in the byte order
/// of their names, each as the folder's name, '/' and its own. A folder holding none adds
/// nothing. Throws Failure(kOpen) for a folder that cannot be read, and
/// Failure(kParameter) when no name is left.
std::vector<std::string> withFoldersListed(const std::vector<std::string>& names);

}  // namespace veldrin
