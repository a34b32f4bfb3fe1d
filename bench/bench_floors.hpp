#pragma once
// Floors: the plain system work a figure is compared with, measured the same
// way in the same run, each in a fresh process of its own. A process that has
// faulted in a gigabyte and handed it back leaves the next one's faults
// cheaper, so a floor run first in the same process as the figure flatters
// the figure; the two also take turns going first (alternate).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_report.hpp"

namespace tovra::bench {

// What f returns (a few numbers), worked out in a child process forked for
// it: its memory its own, none of it faulted in or handed back before. The
// child ends without running this program's exit work. Empty when the child
// failed.
template <class F>
std::vector<double> inFreshProcess(F&& f) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const std::vector<double> got = f();
    const ssize_t ignored = ::write(fds[1], got.data(), got.size() * sizeof(double));
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::vector<double> got;
  double value = 0;
  while (child > 0 && ::read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) got.push_back(value);
  ::close(fds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  return got;
}

// The seconds of the one number a fresh process gives back, -1 on a failure.
template <class F>
double secondsInFreshProcess(F&& f) {
  const std::vector<double> got = inFreshProcess([&] { return std::vector<double>{f()}; });
  return got.empty() ? -1 : got[0];
}

// The design the editor reads a file with: one string of the file's size,
// not zero-filled, huge pages asked for, filled in pieces of 8 MiB with
// pread on up to 8 threads (no more than there are cores), the newlines of
// each piece counted as it lands.
inline constexpr size_t floorPieceSize = size_t{8} << 20;

inline void adviseHugePages(char* data, size_t n) {
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + n) & ~(huge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Runs piece(from, to) over [0, size) in floorPieceSize pieces on the
// design's threads.
template <class Piece>
void onDesignThreads(size_t size, Piece&& piece) {
  const size_t pieces = (size + floorPieceSize - 1) / floorPieceSize;
  const size_t threads = std::clamp<size_t>(std::min<size_t>(8, std::thread::hardware_concurrency()), 1, 8);
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < pieces;)
      piece(k * floorPieceSize, std::min(size, (k + 1) * floorPieceSize));
  };
  std::vector<std::thread> others;
  for (size_t i = 1; i < std::min(threads, pieces); ++i) others.emplace_back(work);
  work();
  for (std::thread& t : others) t.join();
}

inline size_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Seconds to read the file by the editor's design, in this process (the
// memory is handed back after the time is taken, as the editor keeps it).
inline double designRead(const std::string& path) {
  std::string bytes;
  return seconds([&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const size_t size = fileSize(path);
    std::atomic<int64_t> lines{0};
    bytes.resize_and_overwrite(size, [&](char* data, size_t n) {
      adviseHugePages(data, n);
      onDesignThreads(n, [&](size_t from, size_t to) {
        for (size_t at = from; at < to;) {
          const ssize_t got = ::pread(fd, data + at, to - at, static_cast<off_t>(at));
          if (got <= 0) return;
          at += static_cast<size_t>(got);
        }
        int64_t here = 0;
        for (const char* p = data + from; (p = static_cast<const char*>(std::memchr(p, '\n', data + to - p))); ++p)
          ++here;
        lines += here;
      });
      return n;
    });
    ::close(fd);
    doNotOptimize(lines);
  });
}

// Seconds to fault in `size` bytes of the same kind of fresh memory on the
// same threads, a byte written to each page: what no read into fresh memory
// can go under.
inline double firstTouch(size_t size) {
  std::string bytes;
  return seconds([&] {
    bytes.resize_and_overwrite(size, [&](char* data, size_t n) {
      adviseHugePages(data, n);
      onDesignThreads(n, [&](size_t from, size_t to) {
        for (size_t at = from; at < to; at += 4096) data[at] = 1;
      });
      return n;
    });
    doNotOptimize(bytes);
  });
}

// Seconds for cat(1) to copy the file to /dev/null: reading the page cache
// through a small buffer, with no fresh memory to fault in.
inline double catToNull(const std::string& path) {
  return seconds([&] {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
  });
}

}  // namespace tovra::bench
