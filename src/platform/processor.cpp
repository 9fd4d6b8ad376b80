#include "platform/processor.h"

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

}  // namespace veldrin
