// Recovery copies of a 1 GiB buffer: the whole way out of a hang-up has to
// fit in the seconds a system gives a program that is told to end. Timed
// against the plain system work a copy cannot avoid, the same bytes written
// from one contiguous string with write(2) and synced, into the same folder,
// the two taking turns. Pass "quick" for a small text (a smoke test; the
// figures are then meaningless).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/recovery.hpp"
#include "buffer/buffer.hpp"
#include "buffer/edit.hpp"

#include "bench_report.hpp"
#include "support/temp_dir.hpp"

using namespace tovra;

namespace {

using tovra::bench::median;
using tovra::bench::ratios;
using tovra::bench::report;

void plainWriteAndSync(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::fdatasync(fd);
  ::close(fd);
}

// Empties the folder and writes back what the removed files held, so that
// neither write pays for the other's blocks.
void settle(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const int64_t size = quick ? (int64_t{1} << 20) : (int64_t{1} << 30);
  const tovra::testing::TempDir temp("bench-recovery");
  const std::filesystem::path& dir = temp.path();
  const std::filesystem::path folder = dir / "recovery";
  std::filesystem::create_directories(folder);

  // A buffer without a file, holding the text as typed: one unsaved buffer.
  const std::string text = tovra::bench::linesText(size);
  buffer::BufferManager bm;
  bm.Buffers.push_back(buffer::NewBuffer());
  buffer::InstallText(bm.Buffers[0], buffer::LoadText(std::string(text)));
  buffer::Insert(bm.Buffers[0], "!");

  std::vector<double> copySeconds, plainSeconds;
  bool whole = true;
  const auto copy = [&] {
    settle(folder);
    std::vector<app::RecoveryCopy> copies;
    copySeconds.push_back(tovra::bench::seconds([&] { copies = app::WriteRecoveryCopies(bm, folder.string()); }));
    whole = whole && copies.size() == 1 && !copies[0].Failure &&
            std::filesystem::file_size(copies[0].Path) == static_cast<uintmax_t>(size + 1);
  };
  const auto plain = [&] {
    settle(folder);
    plainSeconds.push_back(tovra::bench::seconds([&] { plainWriteAndSync((folder / "plain").string(), text); }));
  };
  tovra::bench::alternate(tovra::bench::minRuns, copy, plain);
  if (!whole) {
    std::fprintf(stderr, "a recovery copy was not written whole\n");
    return 1;
  }

  std::fprintf(stderr, "recovery copy of %lld MiB: %.2f s, plain write and sync %.2f s\n",
               static_cast<long long>(size >> 20), median(copySeconds), median(plainSeconds));
  report("recovery_copy_1gib_seconds", copySeconds, "s", quick ? 1e9 : 0.75);
  report("recovery_copy_vs_plain_write_ratio", ratios(copySeconds, plainSeconds), "x", 1.3);
  return tovra::bench::exitStatus();
}
