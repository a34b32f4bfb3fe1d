// The cost of key dispatch: one typed key in write mode on a 1 GiB text, and
// the absurd counts that must end at once (a toggle run 10^18 times, a motion run 10^18
// times from the last line). Pass "quick" to run on a small text (a smoke
// test of the program itself; the figures are then meaningless).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "buffer/buffer.hpp"
#include "editor/buffers.hpp"
#include "editor/keyinput.hpp"
#include "editor/model.hpp"

#include "bench_key_scene.hpp"
#include "bench_report.hpp"
#include "bench_text.hpp"

using namespace tovra;

namespace {

using tovra::bench::linesText;
using tovra::bench::report;
using tovra::bench::timeMs;

using Scene = tovra::bench::KeyScene;

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  const int64_t size = quick ? (1 << 20) : (int64_t{1} << 30);
  Scene scene(linesText(size));

  // A typed key in write mode, in the middle of the text.
  scene.count(std::to_string(size / 80 / 2));
  scene.key("Down");
  scene.text("w");
  std::vector<double> typed;
  for (int i = 0; i < 201; ++i) typed.push_back(timeMs([&] { scene.text("x"); }) * 1000.0);
  report("keyinput_typed_key_us", typed, "us", 0.6);
  scene.key("F12");

  // Absurd counts: a toggle and a motion that can go no further.
  std::vector<double> toggle, stuck;
  for (int rep = 0; rep < 5; ++rep) {
    toggle.push_back(timeMs([&] {
      scene.count("999999999999999999");
      scene.key("Ctrl+V");
    }));
    scene.current().CM.Cursors = {buffer::Cursor{core::ByteOffset{buffer::Len(scene.current())}, core::RuneColumn{0}}};
    stuck.push_back(timeMs([&] {
      scene.count("999999999999999999");
      scene.key("Down");
    }));
  }
  report("keyinput_absurd_count_toggle_ms", toggle, "ms", 0.005);
  report("keyinput_absurd_count_stuck_motion_ms", stuck, "ms", 0.005);
  return tovra::bench::exitStatus();
}
