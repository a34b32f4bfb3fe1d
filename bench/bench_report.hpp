#pragma once
// What every benchmark program shares: the median of its samples and the
// line it prints for each figure,
//   bench: NAME = VALUE UNIT (bar: OP LIMIT) ok|MISSED
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tovra::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// op is one of "<=", "<", ">=", "==".
inline void report(const char* name, double value, const char* unit, const char* op, double limit) {
  bool ok = std::strcmp(op, "<=") == 0   ? value <= limit
            : std::strcmp(op, "<") == 0  ? value < limit
            : std::strcmp(op, ">=") == 0 ? value >= limit
                                         : value == limit;
  std::printf("bench: %s = %.3f %s (bar: %s %g) %s\n", name, value, unit, op, limit, ok ? "ok" : "MISSED");
  std::fflush(stdout);
}

inline void report(const char* name, double value, const char* unit, double limit) {
  report(name, value, unit, "<=", limit);
}

// How long f takes, in seconds.
template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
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

// `size` bytes of 80-byte lines: 79 letters and a newline.
inline std::string linesText(int64_t size) {
  std::string text(static_cast<size_t>(size), 'a');
  for (int64_t i = 79; i < size; i += 80) text[static_cast<size_t>(i)] = '\n';
  return text;
}

}  // namespace tovra::bench
