#pragma once
// What every benchmark program shares: barriers that keep the measured work
// from the optimiser, timing, and the line printed for each figure,
//   bench: NAME = MEDIAN UNIT (spread LOW..HIGH, N runs) (bar: OP LIMIT) ok|MISSED
// A figure is the median of its runs; the spread is their lowest and highest.
// A figure of fewer than minRuns runs, or whose spread crosses zero, counts
// as missed. A figure the code is not yet built to meet prints its bar as
//   ... (target: OP LIMIT) met|not yet
// and fails nothing; a figure set against the machine alone prints
//   ... (no bar) shown Every program ends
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

// a[i] / b[i]: a figure and its floor measured in the same run. A figure is
// never a difference of two times: two noisy latencies subtracted can come
// out at zero or below, and a bar on that is met by doing nothing.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) out.push_back(a[i] / std::max(b[i], 1e-12));
  return out;
}

// op is one of "<=", "<", ">=", "==".
inline bool meets(double value, const char* op, double limit) {
  return std::strcmp(op, "<=") == 0   ? value <= limit
         : std::strcmp(op, "<") == 0  ? value < limit
         : std::strcmp(op, ">=") == 0 ? value >= limit
                                      : value == limit;
}

struct Spread {
  double low = 0, high = 0;
};
inline Spread spreadOf(const std::vector<double>& runs) {
  if (runs.empty()) return {};
  const auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
  return {*lo, *hi};
}

// Whether a figure's runs can be trusted at all, whatever its bar: enough of
// them, and none below zero while others are above it (what only a figure
// made of noise does).
inline const char* untrusted(const std::vector<double>& runs) {
  const Spread s = spreadOf(runs);
  if (runs.size() < minRuns) return " (too few runs)";
  if (s.low < 0 && s.high >= 0) return " (spread crosses zero)";
  return nullptr;
}

// "bar: <= 5", "target: == 1".
inline std::string barText(const char* kind, const char* op, double limit) {
  char text[64];
  std::snprintf(text, sizeof text, "%s: %s %g", kind, op, limit);
  return text;
}

inline void printFigure(const char* name, const std::vector<double>& runs, const char* unit, const std::string& bar,
                        const char* verdict, const char* why) {
  const Spread s = spreadOf(runs);
  std::printf("bench: %s = %.3f %s (spread %.3f..%.3f, %zu runs) (%s) %s%s\n", name, median(runs), unit, s.low, s.high,
              runs.size(), bar.c_str(), verdict, why ? why : "");
  std::fflush(stdout);
}

inline void report(const char* name, const std::vector<double>& runs, const char* unit, const char* op, double limit) {
  const char* why = untrusted(runs);
  const bool ok = !why && meets(median(runs), op, limit);
  if (!ok) anyMissed() = true;
  printFigure(name, runs, unit, barText("bar", op, limit), ok ? "ok" : "MISSED", why);
}

inline void report(const char* name, const std::vector<double>& runs, const char* unit, double limit) {
  report(name, runs, unit, "<=", limit);
}

// A figure whose bar the code is not yet built to meet: printed with that
// bar as a target, "met" or "not yet", and failing the run only when the
// figure itself cannot be trusted (too few runs, a spread across zero).
inline void target(const char* name, const std::vector<double>& runs, const char* unit, const char* op,
                   double limit) {
  const char* why = untrusted(runs);
  if (why) anyMissed() = true;
  const char* verdict = why ? "MISSED" : meets(median(runs), op, limit) ? "met" : "not yet";
  printFigure(name, runs, unit, barText("target", op, limit), verdict, why);
}

// A figure set against the machine rather than against a bar (what no code
// can change, shown beside the figures that have one); it still fails when
// it cannot be trusted.
inline void shown(const char* name, const std::vector<double>& runs, const char* unit) {
  const char* why = untrusted(runs);
  if (why) anyMissed() = true;
  printFigure(name, runs, unit, "no bar", why ? "MISSED" : "shown", why);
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

// `runs` rounds of a() and b(), taking turns going first, so that neither
// always follows the other's traffic.
template <class A, class B>
void alternate(std::size_t runs, A&& a, B&& b) {
  for (std::size_t run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      a();
      b();
    } else {
      b();
      a();
    }
  }
}

// `size` bytes of 80-byte lines: 79 letters and a newline.
inline std::string linesText(int64_t size) {
  std::string text(static_cast<size_t>(size), 'a');
  for (int64_t i = 79; i < size; i += 80) text[static_cast<size_t>(i)] = '\n';
  return text;
}

}  // namespace tovra::bench
