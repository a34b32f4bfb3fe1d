// The text store and the line index on their own: building both from a
// 1 GiB text of 80-byte lines against one memchr pass over it, the bytes they
// hold for it, one-byte edits in its middle, and an edit at the end of one
// 10 MiB line with the rune count from the line's start. Pass "quick" to run
// on small texts (a smoke test of the program; the figures are then
// meaningless).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "buffer/lineindex.hpp"
#include "buffer/rope.hpp"

#include "bench_live_bytes.hpp"
#include "bench_report.hpp"

using namespace tovra::buffer;
using Clock = std::chrono::steady_clock;

namespace {

using tovra::bench::doNotOptimize;
using tovra::bench::liveBytes;
using tovra::bench::ratios;
using tovra::bench::report;
using tovra::bench::seconds;

int64_t countNewlines(const std::string& text) {
  int64_t n = 0;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p) ++n;
  return n;
}

void checkCount(const LineIndex& index, int64_t newlines) {
  if (index.Count() != newlines + 1) {
    std::fprintf(stderr, "line count mismatch: %lld lines for %lld newlines\n", static_cast<long long>(index.Count()),
                 static_cast<long long>(newlines));
    std::exit(1);
  }
}

// Building from a text handed over whole (LoadText), as opening a file does,
// against a memchr pass over the same text in the same run; and the bytes
// LoadText holds.
void loadFigures(const std::string& text) {
  std::vector<double> scan, load, held;
  for (std::size_t rep = 0; rep < tovra::bench::minRuns; ++rep) {
    int64_t newlines = 0;
    scan.push_back(seconds([&] { newlines = countNewlines(text); }));
    doNotOptimize(newlines);
    // The bytes held count the text itself, which the store takes over.
    const int64_t before = liveBytes;
    std::string bytes = text;
    // Each load starts on memory given back to the system, as opening a
    // file in a fresh process would.
    malloc_trim(0);
    LoadedText* loaded = nullptr;
    load.push_back(seconds([&] { loaded = new LoadedText(LoadText(std::move(bytes))); }));
    held.push_back(static_cast<double>(liveBytes - before) / static_cast<double>(text.size()));
    checkCount(loaded->index, newlines);
    delete loaded;
  }
  report("load_1gib_ratio", ratios(load, scan), "x", 1.3);
  std::printf("  (LoadText %.3f s, memchr pass %.3f s, medians)\n", tovra::bench::median(load),
              tovra::bench::median(scan));
  report("memory_1gib_ratio", held, "x", 1.2);
}

// Typing and deleting one byte at a time in the middle of the loaded text.
void editFigures(const std::string& text) {
  malloc_trim(0);
  auto* s = new LoadedText(LoadText(std::string(text)));
  std::printf("  (own count: rope %lld, index %lld bytes)\n", static_cast<long long>(s->rope.AllocatedBytes()),
              static_cast<long long>(s->index.AllocatedBytes()));
  int64_t mid = s->rope.Len() / 2;
  std::vector<double> ins, del;
  for (int i = 0; i < 2000; ++i) {
    ins.push_back(seconds([&] {
      s->rope.Insert(mid + i, "x");
      s->index.InsertAt(mid + i, "x");
    }));
  }
  for (int i = 0; i < 2000; ++i) {
    del.push_back(seconds([&] {
      s->rope.Remove(mid, mid + 1);
      s->index.RemoveAt(mid, mid + 1);
    }));
  }
  for (auto* runs : {&ins, &del})
    for (double& t : *runs) t *= 1e6;
  report("rope_insert_mid_1gib_us", ins, "us", 0.2);
  report("rope_remove_mid_1gib_us", del, "us", 0.25);
  malloc_trim(0);
  delete s;
}

void longLineFigure(size_t size) {
  LoadedText s = LoadText(std::string(size, 'a'));
  std::vector<double> times;
  for (int i = 0; i < 2000; ++i) {
    times.push_back(seconds([&] {
                      int64_t end = s.rope.Len();
                      s.rope.Insert(end, "y");
                      s.index.InsertAt(end, "y");
                      int64_t start = s.index.OffsetForLine(s.index.LineForOffset(end + 1));
                      int64_t runes = s.rope.RuneCount(start, end + 1);
                      doNotOptimize(runes);
                    }) *
                    1e6);
  }
  report("rope_insert_end_of_long_line_us", times, "us", 0.25);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  std::string text = tovra::bench::linesText(quick ? (8u << 20) : (1u << 30));
  loadFigures(text);
  editFigures(text);
  text.clear();
  text.shrink_to_fit();
  longLineFigure(quick ? (1u << 20) : (10u << 20));
  return tovra::bench::exitStatus();
}
