#pragma once
// What the two ways of saving (a temporary file renamed over the target, and
// writing in place) share.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/file/fd.hpp"
#include "platform/file/file.hpp"
#include "platform/file/system.hpp"

namespace tovra::platform::file::detail {

// The file a save writes, symbolic links followed.
struct Target {
  std::string path;
  bool exists = false;
  struct stat st {};
};

struct Save {
  SystemCalls& sys;
  const WriteOptions& options;
  const Content& content;
};

// Calls `call` again while it is interrupted by a signal.
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Writes the whole content to fd and answers the number of bytes written.
// `positioned` writes at offsets from 0 (a regular file, whatever its file
// offset); otherwise the bytes go out in order (a FIFO or device). Short
// writes and interrupts are retried; a descriptor that takes nothing for
// the stall limit fails.
std::expected<int64_t, Error> writeContent(const Save& save, int fd, bool positioned);

// Reserves room for `size` bytes in fd up front, so a full disk fails the
// save before anything is written. A file system that cannot reserve room
// is written all the same.
MaybeError reserve(SystemCalls& sys, int fd, int64_t size);

// The directory part of a path, "." for a bare name.
std::string parentDir(const std::string& path);

// The name of a scratch file beside `path`: ".NAME.tovra-XXXXXX", for mkostemp.
std::string scratchTemplate(const std::string& path);

// The error for the errno the last call left.
Error lastError();

// The identity of an open file.
std::optional<Identity> identityOf(SystemCalls& sys, int fd);

// The file a save makes and must not leave behind, for the fatal-signal
// path to remove: mkostemp fills in the returned copy of the template in
// place, so no moment passes between the file being made and its name being
// known there. Null for a template too long to be a path. Forget once the
// file is renamed or removed.
char* beginUnfinished(const std::string& pathTemplate);
void forgetUnfinished();
// Notes the file being overwritten in place and where its old bytes are
// (in memory at `data`, or in the file `copyFd`), so that the fatal-signal
// path can put them back; Forget once the new bytes are synced or the old
// ones are back.
void trackInPlace(int fd, const char* data, int copyFd, off_t size);
void forgetInPlace();

// A file made beside the target for the length of one save, removed when
// the save ends (and by the fatal-signal path) unless it was kept.
class ScratchFile {
 public:
  explicit ScratchFile(SystemCalls& sys) : sys_(sys) {}
  ~ScratchFile() { Remove(); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Makes ".NAME.tovra-XXXXXX" beside `path`, readable and writable by the
  // owner only; false with errno set when the directory takes no new file.
  // The name is always new (O_CREAT | O_EXCL), so a link planted there,
  // dangling or not, is never followed.
  bool Create(const std::string& path);
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Closes the descriptor; the file stays until Remove.
  MaybeError Close();
  // The file was renamed into place: nothing is left to remove.
  void Keep();
  void Remove();

 private:
  SystemCalls& sys_;
  std::string path_;
  int fd_ = -1;
  bool exists_ = false;
};

std::expected<Written, Error> writeInPlace(const Save& save, const Target& target);

// The outcome of trying a temporary file: a result, or a request to write
// in place because the file's identity could not be kept.
struct Attempt {
  std::expected<Written, Error> result;
  bool writeInPlace = false;
};
Attempt writeViaTemporary(const Save& save, const Target& target);

}  // namespace tovra::platform::file::detail
