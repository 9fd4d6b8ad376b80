#pragma once
// The README's code blocks, which some tests run as a user would paste them.

#include <string>
#include <string_view>
#include <vector>

namespace veldrin::test {

/// The non-empty lines of the first code block under the README heading "## `section`";
/// empty when there is no such section or block.
std::vector<std::string> readmeBlock(std::string_view section);

}  // namespace veldrin::test
