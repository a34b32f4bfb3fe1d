#include <fcntl.h>

#include <cstring>

#include "platform/file/write_internal.hpp"

namespace tovra::platform::file::detail {

bool ScratchFile::Create(const std::string& path) {
  std::string name = scratchTemplate(path);
  std::string untracked = name;
  char* tracked = beginUnfinished(name);
  char* filled = tracked ? tracked : untracked.data();
  int fd = retryInterrupted([&] {
    // A failed try may have left a name of its own in place of the XXXXXX.
    std::memcpy(filled, name.c_str(), name.size() + 1);
    return sys_.Mkostemp(filled, O_CLOEXEC);
  });
  if (fd < 0) {
    int err = errno;
    forgetUnfinished();
    errno = err;
    return false;
  }
  fd_ = fd;
  path_ = filled;
  exists_ = true;
  return true;
}

MaybeError ScratchFile::Close() {
  int fd = fd_;
  fd_ = -1;
  // Linux frees the descriptor even when close is interrupted.
  if (fd >= 0 && sys_.Close(fd) != 0 && errno != EINTR) return lastError();
  return std::nullopt;
}

void ScratchFile::Keep() {
  if (exists_) forgetUnfinished();
  exists_ = false;
}

void ScratchFile::Remove() {
  if (fd_ >= 0) sys_.Close(fd_);
  fd_ = -1;
  if (!exists_) return;
  sys_.Unlink(path_.c_str());
  forgetUnfinished();
  exists_ = false;
}

}  // namespace tovra::platform::file::detail
