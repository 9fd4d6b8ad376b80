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

/// Tells the processor that the thread spins waiting for another: a short pause that
/// leaves the core to a sibling thread. Does nothing where there is no such hint.
inline void relaxWhileSpinning() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_ia32_pause();
#endif
}

/// The processors this process may run on (its affinity, as `taskset` sets it); at least 1.
unsigned usableProcessors();

}  // namespace veldrin
