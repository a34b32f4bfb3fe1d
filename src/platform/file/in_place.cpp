// Writing over the file itself, for files whose identity a rename would
// lose. Room for the new bytes is reserved first and the old content kept
// until the new is written and synced; when any step fails the old bytes,
// length and times are put back, so the file is as it was.
#include <fcntl.h>
#include <sys/stat.h>

#include <new>

#include "platform/file/fd.hpp"
#include "platform/file/write_internal.hpp"

namespace tovra::platform::file::detail {
namespace {

constexpr size_t copyChunk = size_t{1} << 20;
// Flags of every open of the target. Its name was no link when the target
// was resolved; a link put in its place since is not followed unchecked.
constexpr int targetFlags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

MaybeError pwriteAll(SystemCalls& sys, int fd, const char* data, size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = retryInterrupted([&] { return sys.Pwrite(fd, data, size, at); });
    if (n < 0) return lastError();
    if (n == 0) return systemError(EIO);
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return std::nullopt;
}

// Reads up to `size` bytes at `at`; fewer only where the file ends.
std::expected<size_t, Error> preadAll(SystemCalls& sys, int fd, char* into, size_t size, off_t at) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = retryInterrupted([&] { return sys.Pread(fd, into + got, size - got, at + static_cast<off_t>(got)); });
    if (n < 0) return std::unexpected(lastError());
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Copies the first `size` bytes of one file into another at the same
// offsets; answers how many there were.
std::expected<int64_t, Error> copyBytes(SystemCalls& sys, int from, int to, int64_t size) {
  std::string chunk(copyChunk, '\0');
  int64_t at = 0;
  while (at < size) {
    auto got = preadAll(sys, from, chunk.data(), static_cast<size_t>(std::min<int64_t>(size - at, copyChunk)), at);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (auto failure = pwriteAll(sys, to, chunk.data(), *got, at)) return std::unexpected(*failure);
    at += static_cast<int64_t>(*got);
  }
  return at;
}

// The file as it was before the save: its bytes, in memory or in a copy
// beside it, with its length and times.
class OldContent {
 public:
  OldContent(SystemCalls& sys, const struct stat& st) : sys_(sys), st_(st), copy_(sys) {}

  // Keeps the bytes of fd: a large file's in a copy
  // beside it, in memory where no copy can be made.
  MaybeError Keep(const Save& save, int fd, const Target& target) {
    const bool large = st_.st_size > save.options.memoryBackupLimit;
    if (large && keepInCopy(fd, target.path)) return std::nullopt;
    try {
      return keepInMemory(fd);
    } catch (const std::bad_alloc&) {
      memory_ = std::string();
      if (!large && keepInCopy(fd, target.path)) return std::nullopt;
      return systemError(ENOMEM);
    }
  }

  // Puts the old bytes, length and times back into fd. `written` says
  // whether any byte of the file was overwritten, `reserved` how far room
  // was reserved.
  MaybeError PutBack(int fd, bool written, int64_t reserved) {
    if (written) {
      if (auto failure = restoreBytes(fd)) return failure;
      if (retryInterrupted([&] { return sys_.Ftruncate(fd, st_.st_size); }) != 0) return lastError();
      if (retryInterrupted([&] { return sys_.Fsync(fd); }) != 0) return lastError();
    }
    // Room reserved past the old end would stay taken; giving it back is
    // only tidiness, so a file system that cannot is left as it is.
    if (reserved > st_.st_size) sys_.ReleaseFrom(fd, st_.st_size, reserved - st_.st_size);
    const struct timespec times[2] = {st_.st_atim, st_.st_mtim};
    sys_.Futimens(fd, times);
    return std::nullopt;
  }

  // Where the old bytes are when they could not be put back, if anywhere.
  std::optional<std::string> KeepCopy() {
    if (copy_.Fd() < 0) return std::nullopt;
    copy_.Close();
    copy_.Keep();
    return copy_.Path();
  }

  // From now on a fatal signal puts the old bytes back into fd.
  void GuardAgainstSignals(int fd) {
    if (copy_.Fd() >= 0) {
      trackInPlace(fd, nullptr, copy_.Fd(), static_cast<off_t>(copySize_));
    } else {
      trackInPlace(fd, memory_.data(), -1, static_cast<off_t>(memory_.size()));
    }
  }

  // The new content is in place: the copy is only a scratch file again.
  void Drop() { copy_.Remove(); }

 private:
  MaybeError keepInMemory(int fd) {
    memory_.resize(static_cast<size_t>(st_.st_size));
    auto got = preadAll(sys_, fd, memory_.data(), memory_.size(), 0);
    if (!got) return got.error();
    memory_.resize(*got);
    return std::nullopt;
  }

  // A copy beside the file, synced, so it survives even a crash while the
  // file is overwritten. False when the directory takes no new file or the
  // copy cannot be made whole.
  bool keepInCopy(int fd, const std::string& path) {
    if (!copy_.Create(path)) return false;
    auto copied = copyBytes(sys_, fd, copy_.Fd(), st_.st_size);
    if (copied && retryInterrupted([&] { return sys_.Fsync(copy_.Fd()); }) == 0) {
      copySize_ = *copied;
      return true;
    }
    copy_.Remove();
    return false;
  }

  MaybeError restoreBytes(int fd) {
    if (copy_.Fd() < 0) return pwriteAll(sys_, fd, memory_.data(), memory_.size(), 0);
    auto copied = copyBytes(sys_, copy_.Fd(), fd, copySize_);
    if (!copied) return copied.error();
    return std::nullopt;
  }

  SystemCalls& sys_;
  struct stat st_ {};
  std::string memory_;
  ScratchFile copy_;
  int64_t copySize_ = 0;
};

// A FIFO or device: the bytes go out in order, with nothing to keep or put
// back. O_NONBLOCK keeps a FIFO without a reader from hanging the open and
// lets the writes give up on a reader that stops taking bytes.
std::expected<Written, Error> writeStream(const Save& save, const Target& target) {
  int opened =
      retryInterrupted([&] { return save.sys.Open(target.path.c_str(), O_WRONLY | O_NONBLOCK | targetFlags); });
  if (opened < 0) return std::unexpected(lastError());
  FdGuard fd(opened);
  auto written = writeContent(save, fd.Get(), false);
  if (!written) return std::unexpected(written.error());
  return Written{*written, std::nullopt};
}

Error notPutBack(const Error& cause, const Error& why, const std::optional<std::string>& copy) {
  std::string text = cause.Message() + "; the old content could not be put back: " + why.Message();
  if (copy) text += "; it is kept in \"" + *copy + "\"";
  return Error(text, cause);
}

}  // namespace

std::expected<Written, Error> writeInPlace(const Save& save, const Target& target) {
  if (!S_ISREG(target.st.st_mode)) return writeStream(save, target);
  // Read and write, to keep the old bytes. A file we may write but not read
  // is still written, without that safety net beyond the reserved room.
  bool readable = true;
  auto open = [&](int mode) {
    return retryInterrupted([&] { return save.sys.Open(target.path.c_str(), mode | targetFlags); });
  };
  int opened = open(O_RDWR);
  if (opened < 0 && errno == EACCES) {
    readable = false;
    opened = open(O_WRONLY);
  }
  if (opened < 0) return std::unexpected(lastError());
  FdGuard fd(opened);
  struct stat st {};
  if (save.sys.Fstat(fd.Get(), &st) != 0) return std::unexpected(lastError());
  // Replaced by a FIFO between looking and opening.
  if (!S_ISREG(st.st_mode)) return std::unexpected(systemError(EINVAL));

  OldContent old(save.sys, st);
  if (readable) {
    if (auto failure = old.Keep(save, fd.Get(), target)) return std::unexpected(*failure);
    old.GuardAgainstSignals(fd.Get());
  }
  bool touched = false;
  int64_t reserved = 0;
  auto fail = [&](Error cause) -> std::expected<Written, Error> {
    // A file that could not be read has no old bytes to put back.
    MaybeError why = !readable && touched ? systemError(EACCES) : old.PutBack(fd.Get(), touched, reserved);
    forgetInPlace();
    if (why) return std::unexpected(notPutBack(cause, *why, old.KeepCopy()));
    return std::unexpected(cause);
  };

  // A reservation that fails may still have taken part of the room.
  reserved = save.content.size;
  if (auto failure = reserve(save.sys, fd.Get(), save.content.size)) return fail(*failure);
  touched = true;
  auto written = writeContent(save, fd.Get(), true);
  if (!written) return fail(written.error());
  if (retryInterrupted([&] { return save.sys.Ftruncate(fd.Get(), *written); }) != 0) return fail(lastError());
  if (retryInterrupted([&] { return save.sys.Fsync(fd.Get()); }) != 0) return fail(lastError());
  forgetInPlace();
  std::optional<Identity> identity = identityOf(save.sys, fd.Get());
  int closing = fd.Release();
  // The bytes are synced; a close that still fails says nothing more about them.
  save.sys.Close(closing);
  old.Drop();
  return Written{*written, identity};
}

}  // namespace tovra::platform::file::detail
