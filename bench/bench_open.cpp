// Opening a 1 GiB file of 80-byte lines the way the edit action does it (the
// file read in pieces on several threads, each piece counted for the text
// store as it lands, the store built over the bytes read), against the floor
// of the same design (threads reading into fresh memory, each piece's
// newlines counted), each in a fresh process, taking turns going first; and
// the memory the opened text holds over the file's size. Pass "quick" for a small file (a smoke test; the
// figures are then meaningless).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "platform/file/file.hpp"

#include "bench_floors.hpp"
#include "bench_report.hpp"
#include "support/temp_dir.hpp"

using namespace tovra;

namespace {

using tovra::bench::ratios;
using tovra::bench::report;

// Resident memory of this process in bytes.
int64_t residentBytes() {
  std::ifstream in("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const int64_t size = quick ? (int64_t{64} << 20) : (int64_t{1} << 30);
  // Removed on every way out, an early failure included.
  const tovra::testing::TempDir temp("bench-open");
  const std::filesystem::path& dir = temp.path();
  const std::string path = (dir / "huge.txt").string();
  {
    std::ofstream out(path, std::ios::binary);
    const std::string text = tovra::bench::linesText(int64_t{1} << 20);
    for (int64_t at = 0; at < size; at += static_cast<int64_t>(text.size())) out << text;
  }

  // Each open in a fresh process gives back its seconds and the resident
  // memory it added over the file's size; 0 bytes means it failed.
  std::vector<double> openS, floorS, rss;
  bool whole = true;
  const auto openOnce = [&] {
    const std::vector<double> got = tovra::bench::inFreshProcess([&] {
      const int64_t before = residentBytes();
      buffer::Buffer b = buffer::NewBuffer();
      const double s = tovra::bench::seconds([&] {
        buffer::RopeLoader loader;
        auto bytes = platform::file::ReadWholeFile(
            path, [&loader](size_t total, size_t offset, std::string_view piece) { loader.Read(total, offset, piece); });
        if (bytes) buffer::InstallText(b, buffer::LoadText(std::move(*bytes), &loader));
      });
      tovra::bench::doNotOptimize(buffer::LineCount(b));
      const double held = static_cast<double>(residentBytes() - before) / static_cast<double>(size);
      return std::vector<double>{s, held, static_cast<double>(buffer::Len(b))};
    });
    whole = whole && got.size() == 3 && got[2] == static_cast<double>(size);
    if (got.size() < 2) return;
    openS.push_back(got[0]);
    rss.push_back(got[1]);
  };
  const auto floorOnce = [&] {
    floorS.push_back(tovra::bench::secondsInFreshProcess([&] { return tovra::bench::designRead(path); }));
  };
  tovra::bench::alternate(tovra::bench::minRuns, openOnce, floorOnce);
  if (!whole) {
    std::fprintf(stderr, "the file was not read whole\n");
    return 1;
  }
  std::fprintf(stderr, "open %.3f s, the design's floor %.3f s (medians)\n", tovra::bench::median(openS),
               tovra::bench::median(floorS));
  report("open_1gib_in_process_vs_design_floor_ratio", ratios(openS, floorS), "x", 2.0);
  report("open_1gib_in_process_rss_ratio", rss, "x", 1.05);
  return tovra::bench::exitStatus();
}
