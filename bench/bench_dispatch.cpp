// Key dispatch: a counted motion on a 1 GiB text ("8000000" then "down",
// timed from the first digit to the cursor on its line), with one "down"
// measured the same way beside it. A typed key's own work is counted, not
// timed, in bench_key_to_frame. Pass "quick" to run on a small text (a smoke
// test of the program; its figures are then meaningless).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_key_scene.hpp"
#include "bench_report.hpp"
#include "bench_text.hpp"
#include "buffer/buffer.hpp"
#include "editor/buffers.hpp"
#include "editor/keyinput.hpp"
#include "editor/model.hpp"

using namespace tovra;

namespace {

using Scene = tovra::bench::KeyScene;

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  const int64_t size = quick ? (1 << 20) : (int64_t{1} << 30);
  const int64_t target = quick ? 8000 : 8000000;
  Scene scene(bench::linesText(size));

  // The counted motion, and one line down as its floor.
  std::vector<double> counted, single;
  for (int run = 0; run < 7; ++run) {
    scene.current().CM = buffer::CursorManager{};
    counted.push_back(bench::timeMs([&] {
      scene.count(std::to_string(target));
      scene.key("Down");
    }));
    if (scene.line() != target) {
      std::printf("bench: counted down landed on line %lld, not %lld\n", static_cast<long long>(scene.line()),
                  static_cast<long long>(target));
      return 1;
    }
    single.push_back(bench::timeMs([&] { scene.key("Down"); }));
  }
  std::fprintf(stderr, "counted down %.3f ms, one line down %.3f ms (medians)\n", bench::median(counted),
               bench::median(single));
  bench::report("counted_down_1gib_ms", counted, "ms", 0.005);
  return bench::exitStatus();
}
