#pragma once
// Work split in two parts that may run at once: the same parts, so the same result, on one
// thread or two.

#include <system_error>
#include <thread>

#include "platform/processor.h"

namespace veldrin::import {

/// Runs part(0) and part(1), the second on a thread of its own where `threads` allows two
/// and the process may run on two processors or more, else both here. Either way the parts
/// are the same.
template <class Part>
void inTwoParts(unsigned threads, const Part& part) {
  std::thread second;
  if (threads >= 2 && usableProcessors() >= 2) {
    try {
      second = std::thread(part, 1);
    } catch (const std::system_error&) {
      // Both here.
    }
  }
  part(0);
  if (second.joinable()) {
    second.join();
  } else {
    part(1);
  }
}

}  // namespace veldrin::import
