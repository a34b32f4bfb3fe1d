#pragma once
// Floors: the plain system work a figure is compared with, measured the same
// way in the same run.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench_report.hpp"

namespace tovra::bench {

// The whole file read into fresh memory of the kind the editor reads a file
// into (not zero-filled, huge pages asked for) with one read() after another,
// and its newlines counted; the count is kept from the optimiser. Seconds.
inline double plainRead(const std::string& path) {
  return seconds([&] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    std::string bytes;
    bytes.resize_and_overwrite(static_cast<size_t>(size > 0 ? size : 0), [fd](char* data, size_t n) {
      constexpr uintptr_t huge = uintptr_t{2} << 20;
      const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
      const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + n) & ~(huge - 1);
      if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
      size_t used = 0;
      while (used < n) {
        const ssize_t got = ::read(fd, data + used, n - used);
        if (got <= 0) break;
        used += static_cast<size_t>(got);
      }
      return used;
    });
    ::close(fd);
    int64_t lines = 0;
    const char* end = bytes.data() + bytes.size();
    for (const char* p = bytes.data(); (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p) ++lines;
    doNotOptimize(lines);
  });
}

}  // namespace tovra::bench
