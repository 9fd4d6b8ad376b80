// The manual pages must format without a single warning, for groff and for mandoc.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/version.h"

namespace veldrin {
namespace {

const char* const kPages[] = {"doc/veldrin.1", "doc/veldrin-preview.1", "doc/veldrin-import.1"};

bool toolExists(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct ToolRun {
  int status = -1;
  std::string output;  ///< standard output and standard error together
};

ToolRun runTool(const std::string& command) {
  ToolRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int wait = ::pclose(pipe);
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return run;
}

void expectSilent(const std::string& tool, const std::string& options) {
  if (!toolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    const ToolRun run =
        runTool(tool + " " + options + " '" + std::string(VELDRIN_SOURCE_DIR) + "/" + page + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
  }
}

TEST(ManPages, FormatWithGroffWithoutWarnings) { expectSilent("groff", "-man -ww -z"); }

TEST(ManPages, PassMandocLint) { expectSilent("mandoc", "-T lint -W all"); }

// The footer's source field names the project's one version, the one --version prints.
TEST(ManPages, FootersCarryTheProjectVersion) {
  const std::string want = std::string("\"veldrin ") + kVersion + "\"";
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    std::ifstream file(std::string(VELDRIN_SOURCE_DIR) + "/" + page);
    std::string line;
    while (std::getline(file, line) && !line.starts_with(".TH ")) {
    }
    ASSERT_TRUE(line.starts_with(".TH ")) << "no title line";
    EXPECT_NE(line.find(want), std::string::npos) << line;
  }
}

// The exit statuses are one table for the three programs, word for word in each page; what
// each program adds follows it.
TEST(ManPages, ShareOneTableOfExitStatuses) {
  std::string first;
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    std::ifstream file(std::string(VELDRIN_SOURCE_DIR) + "/" + page);
    std::string line;
    while (std::getline(file, line) && line != ".SH \"EXIT STATUS\"") {
    }
    std::string table;
    while (std::getline(file, line) && line != ".PP") table += line + "\n";
    EXPECT_NE(table.find(".B 4\n"), std::string::npos) << table;
    if (first.empty()) first = table;
    EXPECT_EQ(table, first);
  }
}

}  // namespace
}  // namespace veldrin
