#pragma once
// What every benchmark program shares: barriers that keep the measured work
// from the optimiser, timing, and the line printed for each figure,
//   bench: NAME = MEDIAN UNIT (spread LOW..HIGH, N runs) (bar: OP LIMIT) ok|MISSED
// A figure is the median of its runs; the spread is their lowest and highest.
// A figure of fewer than minRuns runs counts as missed. Every program ends
// with `return tovra::bench::exitStatus();`, which fails when any figure
// missed its bar, so `make bench` fails too.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tovra::bench {

inline constexpr std::size_t minRuns = 5;

// The compiler must assume the value is read here, so the work that made it
// cannot be dropped (the same barrier Google Benchmark's DoNotOptimize uses).
template <class T>
inline void doNotOptimize(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}
// The compiler must assume all memory is read and written here.
inline void clobberMemory() { asm volatile("" : : : "memory"); }

inline bool& anyMissed() {
  static bool missed = false;
  return missed;
}
inline int exitStatus() { return anyMissed() ? 1 : 0; }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The medians of `groups` consecutive slices of v: single samples too short
// to pair one by one become a few runs that can be.
inline std::vector<double> groupMedians(const std::vector<double>& v, std::size_t groups = minRuns) {
  std::vector<double> out;
  const std::size_t each = std::max<std::size_t>(v.size() / groups, 1);
  for (std::size_t at = 0; at + each <= v.size() && out.size() < groups; at += each)
    out.push_back(median(std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(at),
                                             v.begin() + static_cast<std::ptrdiff_t>(at + each))));
  return out;
}

// a[i] / b[i] and a[i] - b[i]: a figure and its floor measured in the same run.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) out.push_back(a[i] / std::max(b[i], 1e-12));
  return out;
}
inline std::vector<double> differences(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) out.push_back(a[i] - b[i]);
  return out;
}

// Each a[i] over the median of b, that median raised to at least `floor`:
// for a floor that is itself a small difference of two noisy figures, whose
// single runs can come out near zero and blow a paired ratio up.
inline std::vector<double> ratiosToFlooredMedian(const std::vector<double>& a, const std::vector<double>& b,
                                                 double floor) {
  const double denominator = std::max(median(b), floor);
  std::vector<double> out;
  for (const double x : a) out.push_back(x / denominator);
  return out;
}

// op is one of "<=", "<", ">=", "==".
inline bool meets(double value, const char* op, double limit) {
  return std::strcmp(op, "<=") == 0   ? value <= limit
         : std::strcmp(op, "<") == 0  ? value < limit
         : std::strcmp(op, ">=") == 0 ? value >= limit
                                      : value == limit;
}

inline void report(const char* name, const std::vector<double>& runs, const char* unit, const char* op, double limit) {
  const double value = median(runs);
  const auto [low, high] = runs.empty() ? std::pair{0.0, 0.0} : [&] {
    const auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
    return std::pair{*lo, *hi};
  }();
  const bool enough = runs.size() >= minRuns;
  const bool ok = enough && meets(value, op, limit);
  if (!ok) anyMissed() = true;
  std::printf("bench: %s = %.3f %s (spread %.3f..%.3f, %zu runs) (bar: %s %g) %s%s\n", name, value, unit, low, high,
              runs.size(), op, limit, ok ? "ok" : "MISSED", enough ? "" : " (too few runs)");
  std::fflush(stdout);
}

inline void report(const char* name, const std::vector<double>& runs, const char* unit, double limit) {
  report(name, runs, unit, "<=", limit);
}

// How long f takes, in seconds.
template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  clobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
template <class F>
double timeMs(F&& f) {
  return seconds(f) * 1e3;
}
template <class F>
double timeUs(F&& f) {
  return seconds(f) * 1e6;
}

// `runs` samples of `sample()`.
template <class F>
std::vector<double> repeat(int runs, F&& sample) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) out.push_back(sample());
  return out;
}

// `size` bytes of 80-byte lines: 79 letters and a newline.
inline std::string linesText(int64_t size) {
  std::string text(static_cast<size_t>(size), 'a');
  for (int64_t i = 79; i < size; i += 80) text[static_cast<size_t>(i)] = '\n';
  return text;
}

}  // namespace tovra::bench
