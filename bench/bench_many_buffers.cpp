// What the largest counted run of new buffers costs: `1000000` then `enter`
// makes a million empty tabs in one pane. Measured: the run's time, the
// memory each new buffer holds, a typed key and its frame with all of them
// (against the same with one buffer), and the exit report written to
// /dev/null. Pass "quick" to make 1,000 (a smoke test of the program
// itself; the figures are then meaningless).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/dump.hpp"
#include "editor/keyinput.hpp"
#include "platform/dump/dump.hpp"
#include "support/model_on_screen.hpp"
#include "view/draw.hpp"

#include "bench_live_bytes.hpp"
#include "bench_report.hpp"

using namespace tovra;

namespace {

using tovra::bench::median;
using tovra::bench::report;

struct Scene : tovra::testing::ModelOnScreen {
  Scene() : ModelOnScreen(200, 60) {}

  void text(std::string_view t) {
    editor::HandleKeyInput(model.get(), editor::KeyInput{"Rune[" + std::string(t) + "]", true, t});
  }
  void key(std::string_view name) { editor::HandleKeyInput(model.get(), editor::KeyInput{name, false, ""}); }

  void newBuffers(int64_t count) {
    for (char d : std::to_string(count)) text(std::string(1, d));
    key("enter");
  }

  // Microseconds of each of `reps` letters typed in write mode, each with
  // the frame drawn after it: what the main loop does for a key.
  std::vector<double> keyAndFrameUs(int reps) {
    key("w");
    std::vector<double> times;
    for (int i = 0; i < reps + 10; ++i) {
      const double us = tovra::bench::timeUs([&] {
        text("x");
        screen.Clear();
        view::Draw(model.get());
      });
      if (i >= 10) times.push_back(us);  // the first ones warm the caches
    }
    key("f12");
    return times;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  const int64_t count = quick ? 1000 : editor::MaxRepeatNewBuffers;
  const int reps = quick ? 5 : 101;

  std::vector<double> runSeconds, bytesEach, keyOneUs, keyManyUs, reportSeconds, reportMiB;
  for (std::size_t run = 0; run < tovra::bench::minRuns; ++run) {
    auto s = std::make_unique<Scene>();
    const std::vector<double> one = s->keyAndFrameUs(reps);
    keyOneUs.push_back(median(one));

    const int64_t before = tovra::bench::liveBytes.load();
    runSeconds.push_back(tovra::bench::seconds([&] { s->newBuffers(count); }));
    if (static_cast<int64_t>(s->m()->BM.Buffers.size()) != count + 2) {
      std::fprintf(stderr, "the run made %zu buffers, not %lld\n", s->m()->BM.Buffers.size() - 2,
                   static_cast<long long>(count));
      return 1;
    }
    bytesEach.push_back(static_cast<double>(tovra::bench::liveBytes.load() - before) / static_cast<double>(count));
    keyManyUs.push_back(median(s->keyAndFrameUs(reps)));

    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    reportSeconds.push_back(tovra::bench::seconds([&] {
      platform::dump::Output out(devNull);
      app::WriteExitReport(*s->m(), out);
    }));
    ::close(devNull);
    std::string text;
    platform::dump::Output inMemory(text);
    app::WriteExitReport(*s->m(), inMemory);
    reportMiB.push_back(static_cast<double>(text.size()) / (1 << 20));
  }
  std::fprintf(stderr, "%lld new buffers; a key and its frame %.3f us with them, %.3f us with one (medians)\n",
               static_cast<long long>(count), median(keyManyUs), median(keyOneUs));
  // Bars well above what was measured (0.6 s, 512 bytes, 0.7 ms, 0.3 s,
  // 420 MiB): a rise past them means a cost per buffer grew.
  report("new_buffers_run_s", runSeconds, "s", 2);
  report("new_buffer_bytes", bytesEach, "bytes", 1024);
  report("key_and_frame_with_many_tabs_us", keyManyUs, "us", 3000);
  report("exit_report_many_buffers_s", reportSeconds, "s", 2);
  report("exit_report_many_buffers_mib", reportMiB, "MiB", 1000);
  return tovra::bench::exitStatus();
}
