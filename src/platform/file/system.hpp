#pragma once
// The system calls the file writer makes, behind one small interface so that
// tests can make any of them fail (a full disk, an I/O error, an interrupt, a
// short write) at any step of a save. The base class makes the real calls;
// a test overrides the ones it breaks and forwards the rest.
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace tovra::platform::file {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int Open(const char* path, int flags);
  // lstat(2), stat(2) and readlink(2): how a save finds the file a name
  // stands for, and who made each link on the way.
  virtual int Lstat(const char* path, struct stat* st);
  virtual int Stat(const char* path, struct stat* st);
  virtual ssize_t Readlink(const char* path, char* into, size_t size);
  // mkostemp(3): fills in the template's trailing XXXXXX.
  virtual int Mkostemp(char* pathTemplate, int flags);
  virtual int Fstat(int fd, struct stat* st);
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual ssize_t Pwrite(int fd, const void* data, size_t size, off_t at);
  virtual ssize_t Pread(int fd, void* into, size_t size, off_t at);
  // Waits until fd takes more bytes: poll(2) for POLLOUT.
  virtual int Poll(int fd, int timeoutMs);
  // Reserves room for `size` bytes from the start without changing the
  // file's length (fallocate(2) with FALLOC_FL_KEEP_SIZE).
  virtual int Fallocate(int fd, off_t size);
  // Gives back the room reserved past `from` (FALLOC_FL_PUNCH_HOLE).
  virtual int ReleaseFrom(int fd, off_t from, off_t length);
  virtual int Ftruncate(int fd, off_t size);
  virtual int Fsync(int fd);
  virtual int Fchown(int fd, uid_t uid, gid_t gid);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Futimens(int fd, const struct timespec times[2]);
  virtual ssize_t Listxattr(const char* path, char* names, size_t size);
  virtual ssize_t Getxattr(const char* path, const char* name, void* value, size_t size);
  virtual ssize_t Flistxattr(int fd, char* names, size_t size);
  virtual int Fsetxattr(int fd, const char* name, const void* value, size_t size);
  virtual int Fremovexattr(int fd, const char* name);
  virtual int Rename(const char* from, const char* to);
  virtual int Unlink(const char* path);
  virtual int Close(int fd);
  // The calls the journal writer makes besides the ones above.
  virtual int Openat(int folderFd, const char* name, int flags, mode_t mode);
  virtual int Fdatasync(int fd);
  virtual int Renameat(int folderFd, const char* from, const char* to);
  virtual int Unlinkat(int folderFd, const char* name);
};

// The real calls, shared by every save that names no others.
SystemCalls& RealSystem();

}  // namespace tovra::platform::file
