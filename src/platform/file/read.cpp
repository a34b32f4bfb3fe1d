// Reading a file whole. Only regular files are read, and the open never
// blocks, so a FIFO or a device named by mistake cannot hang the editor.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

#include "platform/file/fd.hpp"
#include "platform/file/file.hpp"

namespace tovra::platform::file {
namespace {

// Extra room when a file turns out longer than it was when opened.
constexpr size_t growthStep = size_t{1} << 20;

MaybeError refuseUnlessRegular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return systemError(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error("Not a regular file");
  return std::nullopt;
}

// Opens a regular file for reading. The path is checked before opening so a
// device is never opened at all, and again on the descriptor in case the
// path changed in between.
std::expected<int, Error> openRegular(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(systemError(errno));
  if (auto refused = refuseUnlessRegular(st)) return std::unexpected(*refused);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(systemError(errno));
  FdGuard guard(fd);
  if (::fstat(fd, &st) != 0) return std::unexpected(systemError(errno));
  if (auto refused = refuseUnlessRegular(st)) return std::unexpected(*refused);
  return guard.Release();
}

// Whether a file of that size could be held at all: not beyond the
// machine's memory and swap, so a huge file is refused up front instead of
// running the editor out of memory.
bool mightFitInMemory(off_t size) {
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return true;
  const unsigned long long total =
      (static_cast<unsigned long long>(si.totalram) + si.totalswap) * (si.mem_unit ? si.mem_unit : 1);
  return static_cast<unsigned long long>(size) <= total;
}

// Asks for huge pages where the kernel offers them on request: filling a
// fresh gigabyte page by 4 KiB page costs more than reading the file itself.
void adviseHugePages(char* data, size_t size) {
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// read(2) retried on EINTR; 0 at the end.
ssize_t readSome(int fd, char* into, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads to the end into one string sized from the file's length, plus the
// byte that lets the last read see the end, and not zero-filled first: the
// bytes are written once, by read, and never copied while the string grows.
// A file that grows meanwhile is still read to its end.
std::expected<std::string, Error> readAll(int fd, size_t expectedSize) {
  std::string text;
  size_t used = 0;
  int failure = 0;
  bool atEnd = false;
  size_t room = expectedSize + 1;
  while (!atEnd && failure == 0) {
    text.resize_and_overwrite(room, [&](char* data, size_t size) {
      adviseHugePages(data + used, size - used);
      while (used < size) {
        ssize_t n = readSome(fd, data + used, size - used);
        if (n < 0) failure = errno;
        if (n <= 0) {
          atEnd = n == 0;
          break;
        }
        used += static_cast<size_t>(n);
      }
      return used;
    });
    room = used + growthStep;
  }
  if (failure != 0) return std::unexpected(systemError(failure));
  return text;
}

}  // namespace

std::expected<std::string, Error> ReadWholeFile(const std::string& path) {
  struct stat st {};
  auto fd = openRegular(path, st);
  if (!fd) return std::unexpected(fd.error());
  FdGuard guard(*fd);
  if (!mightFitInMemory(st.st_size)) return std::unexpected(systemError(ENOMEM));
  try {
    return readAll(guard.Get(), static_cast<size_t>(st.st_size > 0 ? st.st_size : 0));
  } catch (const std::bad_alloc&) {
    return std::unexpected(systemError(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(systemError(ENOMEM));
  }
}

}  // namespace tovra::platform::file
