// The cost of drawing one frame: a 200x60 screen showing a 1 GiB text with
// one cursor; the same frame when the visible line is 10 MiB long; and with
// 100,000 cursors, one per line. Pass "quick" to run on a small text (a smoke
// test of the program itself; the figures are then meaningless).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "support/model_on_screen.hpp"
#include "view/draw.hpp"

#include "bench_cpu.hpp"
#include "bench_report.hpp"
#include "bench_text.hpp"

using namespace tovra;
using Clock = std::chrono::steady_clock;

namespace {

using tovra::bench::groupMedians;
using tovra::bench::median;
using tovra::bench::ratios;
using tovra::bench::report;

constexpr int screenWidth = 200;
constexpr int screenHeight = 60;

// `size` bytes of 80-byte lines (79 letters and a newline); with longLine,
// one line of that many bytes is put in the middle instead of short lines.
std::string linesText(int64_t size, int64_t longLine = 0) {
  std::string text(static_cast<size_t>(size), 'a');
  for (int64_t i = 79; i < size; i += 80) text[static_cast<size_t>(i)] = '\n';
  if (longLine > 0) {
    const int64_t from = (size / 2) / 80 * 80;
    std::memset(text.data() + from, 'b', static_cast<size_t>(std::min(longLine, size - from - 1)));
  }
  return text;
}

struct Scene : tovra::testing::ModelOnScreen {
  explicit Scene(std::string text) : ModelOnScreen(screenWidth, screenHeight) {
    tovra::bench::setText(current(), std::move(text));
  }
  // One cursor at the offset, the view centred on it by the first frame.
  void cursorAt(int64_t offset) {
    current().CM.Cursors = {buffer::Cursor{core::ByteOffset{offset}, core::RuneColumn{0}}};
    current().CM.PrimaryIdx = 0;
  }

  // Microseconds of each of `reps` Draws (the clearing of the cell buffer,
  // the main loop's step before it, is not counted), with the cells made
  // as a frame sent reads them: a row's writes are applied when it is first
  // read, and a row drawn as in the frame before is left as it was.
  std::vector<double> frameUs(int reps) {
    for (int i = 0; i < 10; ++i) view::Draw(model.get());  // warm the caches first
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
      screen.Clear();
      const auto t0 = Clock::now();
      view::Draw(model.get());
      for (int y = 0; y < screenHeight; ++y) tovra::bench::doNotOptimize(screen.Cells().At(0, y).Width);
      tovra::bench::clobberMemory();
      times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return times;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  const int64_t size = quick ? (int64_t{1} << 20) : (int64_t{1} << 30);
  const int64_t longLine = quick ? (int64_t{1} << 16) : (int64_t{10} << 20);
  const int reps = quick ? 5 : 201;
  // Every text made and every frame drawn on one processor: the ratios set
  // frames against each other, and a frame drawn on another processor than
  // the one its text was made on, or than the other frame's, came out up to
  // twice as slow, by turns, from one run to the next.
  const tovra::bench::PinnedHere pinned(tovra::bench::allowedCpus().highest);

  std::vector<double> shortUs;
  {
    Scene s(linesText(size));
    const int64_t middle = (size / 2) / 80 * 80;
    s.cursorAt(middle);
    shortUs = s.frameUs(reps);
    report("draw_frame_us", shortUs, "us", 6);

    // One cursor per line: the middle 100,000 lines, the primary among them.
    const int64_t cursors = std::min<int64_t>(100000, size / 80);
    const int64_t firstLine = middle / 80 - cursors / 2;
    auto& cm = s.current().CM;
    cm.Cursors.clear();
    for (int64_t i = 0; i < cursors; ++i)
      cm.Cursors.push_back(buffer::Cursor{core::ByteOffset{(firstLine + i) * 80 + 3}, core::RuneColumn{3}});
    cm.PrimaryIdx = cursors / 2;
    const std::vector<double> manyUs = s.frameUs(reps);
    std::fprintf(stderr, "100,000 cursors: frame %.3f us, one cursor %.3f us (medians)\n", median(manyUs),
                 median(shortUs));
    report("draw_100k_cursors_ratio", ratios(groupMedians(manyUs), groupMedians(shortUs)), "x", 2);
  }
  {
    Scene s(linesText(size, longLine));
    s.cursorAt((size / 2) / 80 * 80);  // the start of the long line
    const std::vector<double> longUs = s.frameUs(reps);
    std::fprintf(stderr, "long line: frame %.3f us, short lines %.3f us (medians)\n", median(longUs), median(shortUs));
    report("draw_long_line_ratio", ratios(groupMedians(longUs), groupMedians(shortUs)), "x", 2);
  }
  return tovra::bench::exitStatus();
}
