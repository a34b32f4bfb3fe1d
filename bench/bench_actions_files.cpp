// The edit and save actions on a large file of 80-byte lines, each against
// the plain system work it cannot avoid: edit against reading the file by
// the same design (threads into fresh memory, newlines counted), each in a
// fresh process and taking turns going first, save against writing the same
// bytes to a new file and syncing it. Also the peak memory edit adds, over the
// file's size (the bytes should be held once). Pass "quick" for a small file
// (a smoke test; the figures are then meaningless).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/buffers.hpp"
#include "editor/model.hpp"

#include "bench_floors.hpp"
#include "bench_report.hpp"
#include "support/temp_dir.hpp"

using namespace tovra;
using Clock = std::chrono::steady_clock;

namespace {

using tovra::bench::median;
using tovra::bench::ratios;
using tovra::bench::report;
using tovra::bench::timeMs;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
int64_t statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field) + 1));
  }
  return 0;
}

// Makes VmHWM start again from the current resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void writeLines(const std::string& path, int64_t size) {
  std::string line(79, 'a');
  line += '\n';
  std::ofstream out(path, std::ios::binary);
  for (int64_t at = 0; at < size; at += 80) out << line;
}

// The floor for save: the same bytes written to a new file and synced.
void plainWrite(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
}

// Brings the file system to the same state before each timed write: the
// target gone and the blocks of what it held given back, so neither write
// pays for freeing the other's file.
void settle(const std::string& target) {
  std::filesystem::remove(target);
  const int fd = ::open(std::filesystem::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

const editor::Action& actionFor(editor::Model& m, const std::string& command) {
  for (const editor::Action& a : m.AM.Common) {
    if (a.Callback && std::find(a.Commands.begin(), a.Commands.end(), command) != a.Commands.end()) return a;
  }
  std::fprintf(stderr, "no action for %s\n", command.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const int64_t size = quick ? (int64_t{1} << 20) : (int64_t{256} << 20);
  const tovra::testing::TempDir temp("bench-files");
  const std::string dir = temp.path().string();
  const std::string source = dir + "/source.txt";
  writeLines(source, size);
  const int64_t fileSize = static_cast<int64_t>(std::filesystem::file_size(source));

  // Each edit in a fresh process gives back its milliseconds, the peak
  // memory it added over the file's size and the length it loaded.
  std::vector<double> editMs, floorMs, rssRatio;
  bool loaded = true;
  const auto editOnce = [&] {
    const std::vector<double> got = tovra::bench::inFreshProcess([&] {
      auto m = editor::NewModel(nullptr);
      editor::AddBuffer(m.get(), false);
      const int64_t before = statusKiB("VmRSS");
      resetPeak();
      const double ms = timeMs([&] { actionFor(*m, "edit").Callback(m.get(), {source}); });
      const int64_t peak = statusKiB("VmHWM");
      return std::vector<double>{ms, static_cast<double>(peak - before) * 1024.0 / static_cast<double>(fileSize),
                                 static_cast<double>(buffer::Len(*m->BM.Current()))};
    });
    loaded = loaded && got.size() == 3 && got[2] == static_cast<double>(fileSize);
    if (got.size() < 2) return;
    editMs.push_back(got[0]);
    rssRatio.push_back(got[1]);
  };
  const auto floorOnce = [&] {
    floorMs.push_back(tovra::bench::secondsInFreshProcess([&] { return tovra::bench::designRead(source); }) * 1e3);
  };
  tovra::bench::alternate(tovra::bench::minRuns, editOnce, floorOnce);
  if (!loaded) {
    std::fprintf(stderr, "edit did not load the file whole\n");
    return 1;
  }
  std::fprintf(stderr, "edit %.1f ms for a file of %lld MiB, the design's floor %.1f ms\n", median(editMs),
               static_cast<long long>(size >> 20), median(floorMs));
  report("edit_vs_design_floor_ratio", ratios(editMs, floorMs), "x", 2.0);
  report("edit_peak_rss_over_size", rssRatio, "x", 1.2);

  // Saving a freshly opened buffer, and the plain write of its bytes.
  const auto opened = [&] {
    auto m = editor::NewModel(nullptr);
    editor::AddBuffer(m.get(), false);
    actionFor(*m, "edit").Callback(m.get(), {source});
    return m;
  };
  const std::string target = dir + "/saved.txt";
  const std::string bytes = buffer::String(*opened()->BM.Current());
  std::vector<double> saveMs, writeMs;
  const auto saveOnce = [&] {
    auto m = opened();
    settle(target);
    saveMs.push_back(timeMs([&] { actionFor(*m, "save").Callback(m.get(), {target}); }));
  };
  const auto writeOnce = [&] {
    settle(target);
    writeMs.push_back(timeMs([&] { plainWrite(target, bytes); }));
  };
  tovra::bench::alternate(tovra::bench::minRuns, saveOnce, writeOnce);
  std::fprintf(stderr, "save %.1f ms, plain write and fsync %.1f ms\n", median(saveMs), median(writeMs));
  report("save_vs_plain_write_ratio", ratios(saveMs, writeMs), "x", 1.5);
  return tovra::bench::exitStatus();
}
