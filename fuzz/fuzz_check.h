#pragma once
// What a fuzz target does when a property fails: says which, and aborts, so that libFuzzer
// keeps the input as a crash.

#include <cstdio>
#include <cstdlib>

namespace veldrin::fuzz {

/// Aborts with `what` on standard error unless `holds`.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::abort();
}

}  // namespace veldrin::fuzz
