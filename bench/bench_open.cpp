// Opening a 1 GiB file of 80-byte lines the way the edit action does it (the
// file read in pieces on several threads, each piece counted for the text
// store as it lands, the store built over the bytes read), against the floor
// of a plain single-threaded read of the same file into the same kind of
// memory with its newlines counted; and the memory the opened text holds
// over the file's size. Pass "quick" for a small file (a smoke test; the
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

  std::vector<double> openS, readS, rss;
  for (std::size_t run = 0; run < tovra::bench::minRuns; ++run) {
    readS.push_back(tovra::bench::plainRead(path));
    const int64_t before = residentBytes();
    buffer::Buffer b = buffer::NewBuffer();
    openS.push_back(tovra::bench::seconds([&] {
      buffer::RopeLoader loader;
      auto bytes = platform::file::ReadWholeFile(
          path, [&loader](size_t total, size_t offset, std::string_view piece) { loader.Read(total, offset, piece); });
      if (bytes) buffer::InstallText(b, buffer::LoadText(std::move(*bytes), &loader));
    }));
    tovra::bench::doNotOptimize(buffer::LineCount(b));
    if (buffer::Len(b) != size) {
      std::fprintf(stderr, "the file was not read whole\n");
      return 1;
    }
    rss.push_back(static_cast<double>(residentBytes() - before) / static_cast<double>(size));
  }
  std::fprintf(stderr, "open %.3f s, plain read %.3f s (medians)\n", tovra::bench::median(openS),
               tovra::bench::median(readS));
  report("open_1gib_in_process_vs_plain_read_ratio", ratios(openS, readS), "x", 0.6);
  report("open_1gib_in_process_rss_ratio", rss, "x", 1.05);
  return tovra::bench::exitStatus();
}
