/*
 * Compares a folder before and after a run that should refuse its output.
 */
#include "support/refused_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace veldrin {

void expectOutputRefused(const ScratchDirectory& folder, const std::string& existing,
                         const std::string& bytes, const std::function<ProgramOutcome()>& run,
                         const std::string& errors) {
  if (!bytes.empty()) folder.write(existing, bytes);
  // Taken after the optional write, so the prepared file belongs to the expected state; a missing
  // file makes read throw.
  const std::string before = folder.read(existing);
  const std::vector<std::string> entries = folder.entries();
  const ProgramOutcome outcome = run();
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors, errors);
  EXPECT_EQ(folder.read(existing), before);
  EXPECT_EQ(folder.entries(), entries);
}

}  // namespace veldrin
