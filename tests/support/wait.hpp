#pragma once
// Polling for something another process does, for tests that cannot be told
// when it has happened.
#include <chrono>
#include <functional>
#include <thread>

namespace tovra::testing {

// Asks `ready` every `step` until it holds or `timeout` has passed, and once
// more after that, so that a last step slowed down by a loaded machine still
// counts. Whether it held.
inline bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(step);
  }
  return ready();
}

}  // namespace tovra::testing
