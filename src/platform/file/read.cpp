// Reading a file whole. Only regular files are read, and the open never
// blocks, so a FIFO or a device named by mistake cannot hang the editor.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/threads.hpp"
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

// pread(2) retried on EINTR; 0 at the end.
ssize_t readSome(int fd, char* into, size_t size, size_t at) {
  for (;;) {
    ssize_t n = ::pread(fd, into, size, static_cast<off_t>(at));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Large files are read in pieces of this size on several threads at once:
// the copy out of the page cache and the faulting in of fresh pages then
// run side by side, and each piece is shown to the caller while its bytes
// are still in the cache.
constexpr size_t kPieceSize = size_t{8} << 20;
constexpr size_t kParallelFrom = size_t{32} << 20;
constexpr unsigned kMaxReaders = 8;

struct Filled {
  size_t bytes = 0;  // read without a gap from the start
  int failure = 0;   // errno of the first failed read, or 0
};

// Reads [0, size) into data. A piece that comes up short (the file shrank
// meanwhile) ends the text there, as a plain read would have ended.
Filled readPieces(int fd, char* data, size_t size, const PieceRead& onPiece) {
  const size_t pieces = (size + kPieceSize - 1) / kPieceSize;
  std::atomic<size_t> next{0};
  std::atomic<size_t> gapAt{size};
  std::atomic<int> failure{0};
  auto work = [&] {
    for (size_t k; failure.load(std::memory_order_relaxed) == 0 && (k = next.fetch_add(1)) < pieces;) {
      const size_t from = k * kPieceSize, to = std::min(size, from + kPieceSize);
      size_t at = from;
      while (at < to) {
        ssize_t n = readSome(fd, data + at, to - at, at);
        if (n < 0) {
          int none = 0;
          failure.compare_exchange_strong(none, errno);
          return;
        }
        if (n == 0) break;
        at += static_cast<size_t>(n);
      }
      if (at < to) {
        for (size_t seen = gapAt.load(); at < seen && !gapAt.compare_exchange_weak(seen, at);) {}
        continue;
      }
      if (!onPiece) continue;
      try {
        onPiece(size, from, std::string_view(data + from, to - from));
      } catch (...) {
        // What the caller makes of a piece is its own business; the bytes stand.
      }
    }
  };
  core::RunOnThreads(std::min<size_t>(kMaxReaders, pieces), work);
  Filled filled{gapAt.load(), failure.load()};
  // A read racing a truncation can see the bytes being cut as zeros; what
  // lies past the file's end now is not part of it.
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_size >= 0 && static_cast<size_t>(now.st_size) < filled.bytes)
    filled.bytes = static_cast<size_t>(now.st_size);
  return filled;
}

// Reads to the end into one string sized from the file's length, plus the
// byte that lets the last read see the end, and not zero-filled first: the
// bytes are written once, by read, and never copied while the string grows.
// A file that grows meanwhile is still read to its end.
std::expected<std::string, Error> readAll(int fd, size_t expectedSize, const PieceRead& onPiece) {
  std::string text;
  size_t used = 0;
  int failure = 0;
  bool atEnd = false;
  bool inPieces = expectedSize >= kParallelFrom;
  size_t room = expectedSize + 1;
  while (!atEnd && failure == 0) {
    text.resize_and_overwrite(room, [&](char* data, size_t size) {
      adviseHugePages(data + used, size - used);
      if (inPieces) {
        inPieces = false;
        Filled filled = readPieces(fd, data, expectedSize, onPiece);
        used = filled.bytes;
        failure = filled.failure;
        atEnd = used < expectedSize;
        if (failure != 0 || atEnd) return used;
      }
      while (used < size) {
        ssize_t n = readSome(fd, data + used, size - used, used);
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

std::expected<std::string, Error> ReadWholeFile(const std::string& path, const PieceRead& onPiece, Identity* identity) {
  struct stat st {};
  auto fd = openRegular(path, st);
  if (!fd) return std::unexpected(fd.error());
  FdGuard guard(*fd);
  if (identity) *identity = identityFrom(st);
  if (!mightFitInMemory(st.st_size)) return std::unexpected(systemError(ENOMEM));
  try {
    return readAll(guard.Get(), static_cast<size_t>(st.st_size > 0 ? st.st_size : 0), onPiece);
  } catch (const std::bad_alloc&) {
    return std::unexpected(systemError(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(systemError(ENOMEM));
  }
}

}  // namespace tovra::platform::file
