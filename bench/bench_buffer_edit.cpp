// Edit costs through the Buffer operations: one-byte Insert and Delete in the
// middle of a 1 GiB text, the same on 1 MiB (scaling), 100,000 cursors (a key
// typed at all of them, its undo, the history it adds, and one more cursor
// added below them, also right after a typed key, and after one or its undo
// at 1,000,000 cursors; the key and its undo at 1,000,000 cursors too), and
// an Insert at the end of one 10 MiB line. Pass "quick" to run on small
// texts (a smoke test of the program itself; the figures are then
// meaningless).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"

#include "bench_live_bytes.hpp"
#include "bench_report.hpp"
#include "bench_text.hpp"

using namespace tovra::buffer;
using Clock = std::chrono::steady_clock;

namespace {

using tovra::bench::liveBytes;
using tovra::bench::ratios;
using tovra::bench::report;
using tovra::bench::timeUs;

// A buffer holding `size` bytes of 80-byte lines (79 letters and a newline).
Buffer linesBuffer(int64_t size) {
  Buffer b = NewBuffer();
  tovra::bench::setText(b, tovra::bench::linesText(size));
  return b;
}

// Microseconds of each of up to `reps` runs of `op` on b, stopping early
// after a time budget so a slow store still finishes.
template <class F>
std::vector<double> runsUs(Buffer& b, int reps, F&& op) {
  std::vector<double> times;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (int i = 0; i < reps && (i < 5 || Clock::now() < deadline); ++i) times.push_back(timeUs([&] { op(b); }));
  return times;
}

struct MidFigures {
  std::vector<double> insertUs, deleteUs;
};

MidFigures editsInTheMiddle(int64_t size) {
  Buffer b = linesBuffer(size);
  b.CM.Cursors = {Cursor{tovra::core::ByteOffset{size / 2 + 17}, tovra::core::RuneColumn{0}}};
  auto ins = runsUs(b, 1001, [](Buffer& buf) { Insert(buf, "x"); });
  auto del = runsUs(b, 1001, [](Buffer& buf) { Delete(buf); });
  return {std::move(ins), std::move(del)};
}

// One cursor per line, grown with AddCursorVert by doubling distances.
void cursorPerLine(Buffer& b) {
  b.CM.Cursors = {Cursor{}};
  b.CM.PrimaryIdx = 0;
  for (int64_t step = 1; step < LineCount(b); step *= 2) AddCursorVert(b, step);
}

// Microseconds of each run of shift+down below a column of `count` cursors,
// grown a line at a time as shift+down grows it; with `afterEdit`, each run
// follows a typed key at every cursor, as in write mode, and with `undone`
// that key's undo. Empty when a run did not add exactly one cursor.
std::vector<double> addCursorBelowColumn(int64_t count, bool afterEdit, bool undone = false) {
  Buffer b = linesBuffer(count * 80 * 2);
  b.CM.Cursors = {Cursor{tovra::core::ByteOffset{5}, tovra::core::RuneColumn{5}}};
  b.CM.PrimaryIdx = 0;
  while (static_cast<int64_t>(b.CM.Cursors.size()) < count) AddCursorVert(b, 1);
  std::vector<double> add;
  for (size_t rep = 0; rep < tovra::bench::minRuns + 2; ++rep) {
    if (afterEdit) Insert(b, "x");
    if (undone) Undo(b);
    const size_t before = b.CM.Cursors.size();
    add.push_back(timeUs([&] { AddCursorVert(b, 1); }));
    if (b.CM.Cursors.size() != before + 1) {
      std::fprintf(stderr, "shift+down did not add one cursor\n");
      return {};
    }
  }
  return add;
}

// Empties the processor's caches before a timed undo. An undo comes after a
// pause in which other work ran; and timed warm, the lists and text of a
// hundred thousand cursors stay in the cache where a million's cannot, so
// the ratio of the two would weigh the cache's size, not the undo's work.
void evictCaches() {
  static std::vector<unsigned char> junk(size_t{256} << 20, 1);
  static volatile unsigned sink = 0;
  unsigned sum = 0;
  for (size_t i = 0; i < junk.size(); i += 64) sum += ++junk[i];
  sink = sink + sum;
}

struct KeyAtCursors {
  std::vector<double> insertMs, undoMs, stepMiB;
};

// A key typed at `count` cursors, one per line, and its undo, which starts
// from cold caches; and the step it adds to the history, weighed by what
// freeing it gives back. Empty when the cursors did not come out one per
// line.
KeyAtCursors keyAtEveryCursor(int64_t count) {
  Buffer b = linesBuffer(count * 80 - 1);  // no empty last line
  cursorPerLine(b);
  if (static_cast<int64_t>(b.CM.Cursors.size()) != count) {
    std::fprintf(stderr, "expected %lld cursors, got %zu\n", static_cast<long long>(count), b.CM.Cursors.size());
    return {};
  }
  KeyAtCursors out;
  for (size_t rep = 0; rep < tovra::bench::minRuns + 2; ++rep) {
    out.insertMs.push_back(timeUs([&] { Insert(b, "x"); }) / 1000);
    evictCaches();
    out.undoMs.push_back(timeUs([&] { Undo(b); }) / 1000);
    Redo(b);
    BufferTransformation step = std::move(b.History.done.back());
    b.History.done.pop_back();
    const int64_t held = liveBytes.load();
    { BufferTransformation gone = std::move(step); }
    out.stepMiB.push_back(static_cast<double>(held - liveBytes.load()) / (1 << 20));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  const int64_t big = quick ? (int64_t{1} << 24) : (int64_t{1} << 30);
  const int64_t small = int64_t{1} << 20;
  const int64_t cursorLines = quick ? 10000 : 100000;
  const int64_t longLine = quick ? (int64_t{1} << 20) : (int64_t{10} << 20);

  const MidFigures large = editsInTheMiddle(big);
  report("insert_mid_1gib_us", large.insertUs, "us", 0.8);
  report("delete_mid_1gib_us", large.deleteUs, "us", 1.0);
  const MidFigures little = editsInTheMiddle(small);
  report("insert_scaling", ratios(large.insertUs, little.insertUs), "x", 2);

  {
    const KeyAtCursors at100k = keyAtEveryCursor(cursorLines);
    if (at100k.insertMs.empty()) return 1;
    report("cursors_100k_insert_ms", at100k.insertMs, "ms", 8);
    report("cursors_100k_undo_ms", at100k.undoMs, "ms", 7);
    report("cursors_100k_undo_mib_per_key", at100k.stepMiB, "MiB", 0.002);
    const KeyAtCursors at1m = keyAtEveryCursor(cursorLines * 10);
    if (at1m.insertMs.empty()) return 1;
    // On two processors it measures 11 to 16 ms from one run to the next:
    // a target until it holds there.
    tovra::bench::target("cursors_1m_insert_ms", at1m.insertMs, "ms", "<=", 15);
    report("cursors_1m_undo_ms", at1m.undoMs, "ms", 15);
    // Undo that grows with the cursors and no faster: ten times the cursors, ten times the time.
    report("cursors_undo_scaling_1m_vs_100k", ratios(at1m.undoMs, at100k.undoMs), "x", 13);
    std::vector<double> perCursor;
    for (double mib : at1m.stepMiB) perCursor.push_back(mib * (1 << 20) / static_cast<double>(cursorLines * 10));
    report("undo_bytes_per_cursor_key", perCursor, "B", 4);
  }

  {
    const std::vector<double> add = addCursorBelowColumn(cursorLines, false);
    if (add.empty()) return 1;
    report("add_cursor_at_100k_us", add, "us", 0.8);
  }
  {
    const std::vector<double> add = addCursorBelowColumn(cursorLines, true);
    if (add.empty()) return 1;
    report("add_cursor_after_edit_100k_us", add, "us", 50);
  }
  {
    const std::vector<double> add = addCursorBelowColumn(cursorLines * 10, true);
    if (add.empty()) return 1;
    report("add_cursor_after_edit_1m_us", add, "us", 50);
  }
  {
    const std::vector<double> add = addCursorBelowColumn(cursorLines * 10, true, true);
    if (add.empty()) return 1;
    report("add_cursor_after_undo_1m_us", add, "us", 50);
  }

  {
    Buffer b = NewBuffer();
    tovra::bench::setText(b, std::string(static_cast<size_t>(longLine), 'a'));
    b.CM.Cursors = {Cursor{tovra::core::ByteOffset{longLine}, tovra::core::RuneColumn{longLine}}};
    report("insert_end_of_long_line_us", runsUs(b, 1001, [](Buffer& buf) { Insert(buf, "x"); }), "us", 0.6);
  }
  return tovra::bench::exitStatus();
}
