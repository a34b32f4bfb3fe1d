// The edit and save actions on a large file of 80-byte lines, each against
// the plain system work it cannot avoid: edit against reading the file into
// one string and counting its newlines, save against writing the same bytes
// to a new file and syncing it. Also the peak memory edit adds, over the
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

  std::vector<double> editMs, readMs, saveMs, writeMs, rssRatio;
  for (std::size_t rep = 0; rep < tovra::bench::minRuns; ++rep) {
    readMs.push_back(tovra::bench::plainRead(source) * 1e3);

    auto m = editor::NewModel(nullptr);
    editor::AddBuffer(m.get(), false);
    const int64_t before = statusKiB("VmRSS");
    resetPeak();
    editMs.push_back(timeMs([&] { actionFor(*m, "edit").Callback(m.get(), {source}); }));
    const int64_t peak = statusKiB("VmHWM");
    rssRatio.push_back(static_cast<double>(peak - before) * 1024.0 / static_cast<double>(fileSize));
    if (buffer::Len(*m->BM.Current()) != fileSize) {
      std::fprintf(stderr, "edit did not load the file: %s\n", buffer::String(m->BM.PaletteBuffer).c_str());
      return 1;
    }

    // The two writes take turns going first, so neither always follows the
    // other's traffic.
    const std::string target = dir + "/saved.txt";
    const std::string bytes = buffer::String(*m->BM.Current());
    const auto save = [&] {
      settle(target);
      saveMs.push_back(timeMs([&] { actionFor(*m, "save").Callback(m.get(), {target}); }));
    };
    const auto write = [&] {
      settle(target);
      writeMs.push_back(timeMs([&] { plainWrite(target, bytes); }));
    };
    if (rep % 2 == 0) {
      save();
      write();
    } else {
      write();
      save();
    }
  }
  std::fprintf(stderr, "edit %.1f ms for a file of %lld MiB, plain read %.1f ms\n", median(editMs),
               static_cast<long long>(size >> 20), median(readMs));
  report("edit_vs_plain_read_ratio", ratios(editMs, readMs), "x", 2.5);
  report("edit_peak_rss_over_size", rssRatio, "x", 1.2);
  std::fprintf(stderr, "save %.1f ms, plain write and fsync %.1f ms\n", median(saveMs), median(writeMs));
  report("save_vs_plain_write_ratio", ratios(saveMs, writeMs), "x", 1.5);
  return tovra::bench::exitStatus();
}
