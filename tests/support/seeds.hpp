#pragma once
// Randomised tests run over many seeds from a random first one; the seed of a
// failure is printed so that the one run can be repeated.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace tovra::testing {

// Runs `run(seed)` for up to maxSeeds seeds from a random one, while the
// budget lasts (milliseconds::max() runs them all), and stops at the first
// failure; the environment variable `seedVar`=n reruns the one seed n.
template <class Run>
void ForSeeds(const char* seedVar, int maxSeeds, std::chrono::milliseconds budget, Run run) {
  const bool timed = budget != std::chrono::milliseconds::max();
  const auto deadline = std::chrono::steady_clock::now() + (timed ? budget : std::chrono::milliseconds(0));
  const char* fixedSeed = std::getenv(seedVar);
  const uint32_t firstSeed =
      fixedSeed ? static_cast<uint32_t>(std::strtoul(fixedSeed, nullptr, 10)) : std::random_device{}();
  if (fixedSeed) maxSeeds = 1;
  int seedsRun = 0;
  for (uint32_t seed = firstSeed;
       seedsRun < maxSeeds && (fixedSeed || !timed || std::chrono::steady_clock::now() < deadline);
       ++seed, ++seedsRun) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with " + seedVar + ")");
    run(seed);
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%s: %d seeds from %u\n", seedVar, seedsRun, firstSeed);
}

}  // namespace tovra::testing
