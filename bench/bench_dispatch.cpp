// Key dispatch: a counted motion on a 1 GiB text ("8000000" then "down",
// timed from the first digit to the cursor on its line), and one typed key
// with the caches swept before it (64 MiB written between keys). Each figure
// comes with its floor, measured the same way in the same run: one "down",
// and the insert that typing ends in, made directly. Pass "quick" to run on a small text (a
// smoke test of the program; its figures are then meaningless).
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

// Writes 64 MiB, more than any cache holds, so that what a key touches next
// comes from memory.
class CacheSweep {
 public:
  void operator()() {
    ++round_;
    std::memset(bytes_.data(), round_, bytes_.size());
    bench::doNotOptimize(bytes_);
  }

 private:
  std::vector<unsigned char> bytes_ = std::vector<unsigned char>(64 << 20);
  unsigned char round_ = 0;
};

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
  bench::report("counted_down_1gib_ms", counted, "ms", 10);

  // A typed key in write mode on the same text, each after a sweep. Typing
  // ends in an insert into the buffer, which is the buffer's cost, not
  // dispatch's: the same insert made directly, after a sweep too, is the
  // floor taken off each key.
  scene.text("w");
  CacheSweep sweep;
  const editor::KeyInput x{"Rune[x]", true, "x"};
  std::vector<double> typed, insert;
  for (int i = 0; i < 201; ++i) {
    sweep();
    typed.push_back(bench::timeUs([&] { editor::HandleKeyInput(scene.model.get(), x); }));
    sweep();
    insert.push_back(bench::timeUs([&] { buffer::Insert(scene.current(), "x"); }));
  }
  std::fprintf(stderr, "typed key %.2f us, the insert alone %.2f us (medians, caches swept)\n", bench::median(typed),
               bench::median(insert));
  bench::report("dispatch_cold_us", bench::groupMedians(bench::differences(typed, insert)), "us", 8);
  return bench::exitStatus();
}
