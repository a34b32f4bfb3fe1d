#include <fcntl.h>

#include "platform/file/write_internal.hpp"

namespace tovra::platform::file::detail {

bool ScratchFile::Create(const std::string& path) {
  std::string name = scratchTemplate(path);
  int fd = retryInterrupted([&] { return sys_.Mkostemp(name.data(), O_CLOEXEC); });
  if (fd < 0) return false;
  fd_ = fd;
  path_ = std::move(name);
  exists_ = true;
  trackUnfinished(path_);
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
