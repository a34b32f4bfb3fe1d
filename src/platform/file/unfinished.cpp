// What a save in progress would leave wrong if the process ended now: a
// scratch file beside the target, and while a file is overwritten in place,
// that file itself. Everything the fatal-signal path needs sits in storage
// allocated once, and it uses only unlink, pread, pwrite, ftruncate and
// fsync, all safe in a signal handler.
#include <linux/limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/file/write_internal.hpp"
#include "platform/signals/signals.hpp"

namespace tovra::platform::file {
namespace {

char unfinishedPath[PATH_MAX];
std::atomic<bool> unfinishedSet{false};

struct InPlace {
  int fd = -1;
  const char* data = nullptr;  // the old bytes in memory, or
  int copyFd = -1;             // in a copy beside the file
  off_t size = 0;
};
InPlace inPlace;
std::atomic<bool> inPlaceSet{false};

bool pwriteAll(int fd, const char* data, size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

bool putBackInPlace() {
  const InPlace& p = inPlace;
  if (p.data) {
    if (!pwriteAll(p.fd, p.data, static_cast<size_t>(p.size), 0)) return false;
  } else {
    static char chunk[64 * 1024];
    for (off_t at = 0; at < p.size;) {
      ssize_t n = ::pread(p.copyFd, chunk, sizeof chunk, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !pwriteAll(p.fd, chunk, static_cast<size_t>(n), at)) return false;
      at += n;
    }
  }
  return ::ftruncate(p.fd, p.size) == 0 && ::fsync(p.fd) == 0;
}

void removeUnfinishedSave(void*) { RemoveUnfinishedSave(); }

}  // namespace

namespace detail {

char* beginUnfinished(const std::string& pathTemplate) {
  unfinishedSet.store(false);
  // A longer path is refused by the system before any file exists.
  if (pathTemplate.size() >= sizeof unfinishedPath) return nullptr;
  std::memcpy(unfinishedPath, pathTemplate.c_str(), pathTemplate.size() + 1);
  unfinishedSet.store(true);
  return unfinishedPath;
}

void forgetUnfinished() { unfinishedSet.store(false); }

void trackInPlace(int fd, const char* data, int copyFd, off_t size) {
  inPlaceSet.store(false);
  inPlace = InPlace{fd, data, copyFd, size};
  inPlaceSet.store(true);
}

void forgetInPlace() { inPlaceSet.store(false); }

}  // namespace detail

void RemoveUnfinishedSave() noexcept {
  int savedErrno = errno;
  // A copy that could not be put back is the only old text left: it stays.
  bool putBack = !inPlaceSet.exchange(false) || putBackInPlace();
  if (unfinishedSet.exchange(false) && putBack) ::unlink(unfinishedPath);
  errno = savedErrno;
}

void RemoveUnfinishedSaveOnFatalEnd() {
  signals::AddHook(signals::Moment::FatalEnd, removeUnfinishedSave, nullptr);
}

}  // namespace tovra::platform::file
