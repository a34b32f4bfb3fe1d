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

// The lowest and the highest processor this program may run on; -1 for
// both when that cannot be told.
struct AllowedCpus {
  int lowest = -1;
  int highest = -1;
};

inline AllowedCpus allowedCpus() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
  AllowedCpus cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (cpus.lowest < 0) cpus.lowest = cpu;
    cpus.highest = cpu;
  }
  return cpus;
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
