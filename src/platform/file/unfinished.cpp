// The one file a save in progress would leave behind if the process ended
// now. Its path sits in a buffer allocated once, so that the fatal-signal
// path can remove the file with unlink alone.
#include <linux/limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/file/write_internal.hpp"

namespace tovra::platform::file {
namespace {

char unfinishedPath[PATH_MAX];
std::atomic<bool> unfinishedSet{false};

}  // namespace

namespace detail {

void trackUnfinished(const std::string& path) {
  unfinishedSet.store(false);
  // A longer path was refused by the system before the file existed.
  if (path.size() >= sizeof unfinishedPath) return;
  std::memcpy(unfinishedPath, path.c_str(), path.size() + 1);
  unfinishedSet.store(true);
}

void forgetUnfinished() { unfinishedSet.store(false); }

}  // namespace detail

void RemoveUnfinishedSave() noexcept {
  if (unfinishedSet.exchange(false)) ::unlink(unfinishedPath);
}

}  // namespace tovra::platform::file
