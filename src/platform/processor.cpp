/*
 * Asks the processor and the scheduler what this process can use, keeping nothing between calls.
 */
#include "platform/processor.h"

#include <sched.h>

#include <thread>

namespace veldrin {

ProcessorFeatures processorFeatures() {
  ProcessorFeatures features;
#if defined(__x86_64__) && defined(__GNUC__)
  features.avx2 = __builtin_cpu_supports("avx2");
  features.popcnt = __builtin_cpu_supports("popcnt");
  features.bmi = __builtin_cpu_supports("bmi");
#endif
  return features;
}

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // The affinity call fails when the kernel's mask is larger than cpu_set_t;
  // hardware_concurrency() may answer 0 for unknown, which becomes 1.
  const unsigned all = std::thread::hardware_concurrency();
  return all != 0 ? all : 1;
}

}  // namespace veldrin
