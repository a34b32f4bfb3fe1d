#pragma once
// Keeping a measurement on one processor. On a virtual machine processors
// differ in speed from one moment to the next (a busy neighbour on the same
// core), so two figures set against each other are measured on the same one.
#include <sched.h>

namespace tovra::bench {

// The set of one processor.
inline cpu_set_t onlyCpu(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return one;
}

// The highest processor this program may run on, or -1.
inline int lastAllowedCpu() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &allowed)) return cpu;
  return -1;
}

// Keeps this thread on one processor while it lives (on none for -1).
class PinnedHere {
 public:
  explicit PinnedHere(int cpu) {
    pinned_ = cpu >= 0 && sched_getaffinity(0, sizeof before_, &before_) == 0;
    if (!pinned_) return;
    const cpu_set_t one = onlyCpu(cpu);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~PinnedHere() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  PinnedHere(const PinnedHere&) = delete;
  PinnedHere& operator=(const PinnedHere&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

}  // namespace tovra::bench
