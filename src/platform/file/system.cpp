/*
 * Passes each call straight to the kernel or C library and returns its result with errno
 * untouched. Nothing is retried or translated here, so callers such as writeFully and readSized
 * must handle EINTR, short writes and ERANGE themselves. The object holds no state, which lets one
 * shared instance serve callers that supply no substitute.
 */
#include "platform/file/system.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tovra::platform::file {

int SystemCalls::Open(const char* path, int flags) { return ::open(path, flags); }
int SystemCalls::Lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int SystemCalls::Stat(const char* path, struct stat* st) { return ::stat(path, st); }
ssize_t SystemCalls::Readlink(const char* path, char* into, size_t size) { return ::readlink(path, into, size); }
int SystemCalls::Mkostemp(char* pathTemplate, int flags) { return ::mkostemp(pathTemplate, flags); }
int SystemCalls::Fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
ssize_t SystemCalls::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
ssize_t SystemCalls::Pwrite(int fd, const void* data, size_t size, off_t at) { return ::pwrite(fd, data, size, at); }
ssize_t SystemCalls::Pread(int fd, void* into, size_t size, off_t at) { return ::pread(fd, into, size, at); }

// Returns 0 on timeout and 1 once poll reports anything, including POLLERR or POLLHUP, which
// arrive unrequested. A positive result therefore doesn't promise room; writeFully writes again
// and takes the error from that.
int SystemCalls::Poll(int fd, int timeoutMs) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLOUT;
  return ::poll(&p, 1, timeoutMs);
}

// A size of 0 fails with EINVAL, so reserve returns early for it.
int SystemCalls::Fallocate(int fd, off_t size) { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size); }
int SystemCalls::ReleaseFrom(int fd, off_t from, off_t length) {
  // Linux accepts PUNCH_HOLE only together with KEEP_SIZE.
  return ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, length);
}
int SystemCalls::Ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int SystemCalls::Fsync(int fd) { return ::fsync(fd); }
int SystemCalls::Fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
int SystemCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SystemCalls::Futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
// With size 0 this returns the bytes needed, which readSized uses to size its buffer.
ssize_t SystemCalls::Listxattr(const char* path, char* names, size_t size) { return ::listxattr(path, names, size); }
ssize_t SystemCalls::Getxattr(const char* path, const char* name, void* value, size_t size) {
  return ::getxattr(path, name, value, size);
}
ssize_t SystemCalls::Flistxattr(int fd, char* names, size_t size) { return ::flistxattr(fd, names, size); }
int SystemCalls::Fsetxattr(int fd, const char* name, const void* value, size_t size) {
  // Flags of 0 create or replace, so an attribute the new file already got from its directory is
  // overwritten.
  return ::fsetxattr(fd, name, value, size, 0);
}
int SystemCalls::Fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
int SystemCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }
int SystemCalls::Unlink(const char* path) { return ::unlink(path); }
int SystemCalls::Close(int fd) { return ::close(fd); }
int SystemCalls::Openat(int folderFd, const char* name, int flags, mode_t mode) {
  return ::openat(folderFd, name, flags, mode);
}
int SystemCalls::Fdatasync(int fd) { return ::fdatasync(fd); }
int SystemCalls::Renameat(int folderFd, const char* from, const char* to) {
  // One descriptor serves both names, so relative names stay in the same folder.
  return ::renameat(folderFd, from, folderFd, to);
}
int SystemCalls::Unlinkat(int folderFd, const char* name) { return ::unlinkat(folderFd, name, 0); }

SystemCalls& RealSystem() {
  // Built on the first call; C++ makes that initialisation thread-safe.
  static SystemCalls real;
  return real;
}

}  // namespace tovra::platform::file
