#pragma once
// What the processor the program runs on can do, for the parts that have faster code for
// some instruction sets.

namespace veldrin {

/// The instruction set extensions the wide kernels need; all false off x86-64.
struct ProcessorFeatures {
  bool avx2 = false;
  bool popcnt = false;
  bool bmi = false;
};

/// The features of this processor, as it reports them.
ProcessorFeatures processorFeatures();

/// The processors this process may run on (its affinity, as `taskset` sets it); at least 1.
unsigned usableProcessors();

}  // namespace veldrin
