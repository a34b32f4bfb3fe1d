#pragma once
// Small helpers shared by the file reader and writer.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/error.hpp"

namespace tovra::platform::file {

// The system's own wording for an errno value.
inline Error systemError(int err) { return Error(std::strerror(err)); }

// Closes the descriptor when the scope ends unless it was released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int Get() const { return fd_; }
  // Hands the descriptor over; the guard no longer closes it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace tovra::platform::file
