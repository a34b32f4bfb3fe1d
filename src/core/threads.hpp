#pragma once
// Running one piece of work on several threads at once.
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace tovra::core {

// Runs `work` on up to `most` threads, the calling one included, and
// returns when every run has ended; never more threads than cores. Each run
// must take its share from state the runs share, so that fewer threads than
// asked for (the system refused one) still do all of it.
template <typename Work>
void RunOnThreads(size_t most, Work&& work) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t count = std::max<size_t>(1, std::min(most, cores));
  std::vector<std::thread> threads;
  try {
    for (size_t i = 1; i < count; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads: the ones there are, this one included, do it all.
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace tovra::core
