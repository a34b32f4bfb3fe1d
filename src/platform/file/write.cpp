// Writing a file's whole content so that a full disk or a crash halfway
// never leaves the old content lost: a temporary file beside the target is
// filled, synced and renamed over it. Only where a rename would change the
// file's identity is the file written in place, and even then it is cut to
// length only after all the new bytes are in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/file/fd.hpp"
#include "platform/file/file.hpp"

namespace tovra::platform::file {
namespace {

constexpr int maxLinkHops = 40;
constexpr size_t maxTempStemBytes = 200;

struct Target {
  std::string path;  // the final target, links followed
  bool exists = false;
  struct stat st {};
};

std::string parentDir(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::expected<std::string, Error> readLink(const std::string& path, off_t sizeHint) {
  std::vector<char> buf(static_cast<size_t>(sizeHint > 0 ? sizeHint : 255) + 1);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(systemError(errno));
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Follows symbolic links to the file they finally name. A link to a missing
// file gives that missing path, so saving through it creates the target.
std::expected<Target, Error> resolveTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= maxLinkHops; ++hop) {
    Target t{current};
    if (::lstat(current.c_str(), &t.st) != 0) {
      if (errno == ENOENT) return t;
      return std::unexpected(systemError(errno));
    }
    if (!S_ISLNK(t.st.st_mode)) {
      t.exists = true;
      return t;
    }
    auto link = readLink(current, t.st.st_size);
    if (!link) return std::unexpected(link.error());
    current = (!link->empty() && link->front() == '/') ? *link
                                                        : (std::filesystem::path(parentDir(current)) / *link).string();
  }
  return std::unexpected(systemError(ELOOP));
}

ssize_t systemWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

// Writes one run of bytes whole, retrying short writes and EINTR.
MaybeError writeFully(int fd, std::string_view bytes, const WriteCall& write, int64_t& written) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return systemError(n < 0 ? errno : EIO);
    written += n;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

// Writes every piece and counts the bytes. A text store hands out pieces of
// a few KiB, so small pieces are gathered into one staging buffer to keep the
// number of system calls low; large ones go out directly.
MaybeError writeAll(int fd, const ChunkSource& source, const WriteCall& write, int64_t& written) {
  constexpr size_t stagingSize = size_t{1} << 20;
  std::string staging;
  MaybeError failure;
  auto flush = [&] {
    failure = writeFully(fd, staging, write, written);
    staging.clear();
    return !failure;
  };
  source([&](std::string_view piece) {
    if (staging.size() + piece.size() > stagingSize && !staging.empty() && !flush()) return false;
    if (piece.size() >= stagingSize) {
      failure = writeFully(fd, piece, write, written);
      return !failure;
    }
    if (staging.empty()) staging.reserve(stagingSize);
    staging.append(piece);
    return true;
  });
  if (!failure && !staging.empty()) flush();
  return failure;
}

mode_t currentUmask() {
  // umask(2) can only be read by setting it; the editor is single-threaded.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool mustWriteInPlace(const struct stat& st) { return !S_ISREG(st.st_mode) || st.st_nlink > 1; }

// Errors from creating or renaming a file that mean the directory will not
// take a new entry although the file itself may still be writable.
bool directoryRefused(int err) { return err == EACCES || err == EPERM; }

void syncDirectory(const std::string& dir) {
  // The rename is done and the data synced; a directory that cannot be
  // synced leaves the new content in place, so this is best effort.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<int64_t, Error> writeInPlace(const Target& target, const ChunkSource& source, const WriteCall& write) {
  // O_NONBLOCK keeps a FIFO without a reader from hanging the open; it is
  // cleared again so the writes themselves wait as usual. No O_TRUNC: the old
  // bytes stay until the new ones are written.
  int opened = ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return std::unexpected(systemError(errno));
  FdGuard fd(opened);
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return std::unexpected(systemError(errno));
  bool regular = S_ISREG(st.st_mode);

  int64_t written = 0;
  if (auto failure = writeAll(fd.Get(), source, write, written)) return std::unexpected(*failure);
  if (regular) {
    if (::ftruncate(fd.Get(), written) != 0) return std::unexpected(systemError(errno));
    if (::fsync(fd.Get()) != 0) return std::unexpected(systemError(errno));
  }
  if (::close(fd.Release()) != 0 && regular) return std::unexpected(systemError(errno));
  return written;
}

// The outcome of trying the temporary file: a result, or a request to write
// in place because the file's identity could not be kept.
struct Attempt {
  std::expected<int64_t, Error> result;
  bool writeInPlace = false;
};

Attempt inPlaceInstead() { return Attempt{0, true}; }
Attempt failed(int err) { return Attempt{std::unexpected(systemError(err))}; }

// Gives the temporary file the target's owner, group and mode, or for a new
// file 0644 less the umask. Asks for an in-place write when the owner or
// group cannot be kept.
Attempt copyIdentity(int fd, const Target& target) {
  if (!target.exists) {
    if (::fchmod(fd, 0644 & ~currentUmask()) != 0) return failed(errno);
    return Attempt{0};
  }
  struct stat own {};
  if (::fstat(fd, &own) != 0) return failed(errno);
  if (own.st_uid != target.st.st_uid || own.st_gid != target.st.st_gid) {
    if (::fchown(fd, target.st.st_uid, target.st.st_gid) != 0) return inPlaceInstead();
  }
  // After fchown, which clears the set-id bits.
  if (::fchmod(fd, target.st.st_mode & 07777) != 0) return failed(errno);
  return Attempt{0};
}

Attempt writeViaTemporary(const Target& target, const ChunkSource& source, const WriteCall& write) {
  std::string dir = parentDir(target.path);
  std::string stem = std::filesystem::path(target.path).filename().string().substr(0, maxTempStemBytes);
  std::string temp = (std::filesystem::path(dir) / ("." + stem + ".tovra-XXXXXX")).string();
  int opened = ::mkstemp(temp.data());
  if (opened < 0) {
    int err = errno;
    if (target.exists && directoryRefused(err)) return inPlaceInstead();
    return failed(err);
  }
  ::fcntl(opened, F_SETFD, FD_CLOEXEC);
  FdGuard fd(opened);
  // Whatever goes wrong from here, the temporary file must not stay behind.
  auto abandon = [&](Attempt attempt) {
    if (fd.Get() >= 0) ::close(fd.Release());
    ::unlink(temp.c_str());
    return attempt;
  };

  if (Attempt identity = copyIdentity(fd.Get(), target); identity.writeInPlace || !identity.result)
    return abandon(identity);
  int64_t written = 0;
  if (auto failure = writeAll(fd.Get(), source, write, written)) return abandon(Attempt{std::unexpected(*failure)});
  if (::fsync(fd.Get()) != 0) return abandon(failed(errno));
  if (::close(fd.Release()) != 0) return abandon(failed(errno));
  if (::rename(temp.c_str(), target.path.c_str()) != 0) {
    int err = errno;
    // A sticky directory may let us create a file but not replace another
    // user's one, which can still be writable for us.
    if (target.exists && directoryRefused(err)) return abandon(inPlaceInstead());
    return abandon(failed(err));
  }
  syncDirectory(dir);
  return Attempt{written};
}

}  // namespace

std::expected<int64_t, Error> WriteFileSafely(const std::string& path, const ChunkSource& source,
                                              const WriteCall& write) {
  const WriteCall& writer = write ? write : WriteCall(systemWrite);
  auto target = resolveTarget(path);
  if (!target) return std::unexpected(target.error());
  if (target->exists && mustWriteInPlace(target->st)) return writeInPlace(*target, source, writer);
  // A rename would replace a file the user may not write to; refuse as an
  // in-place write would.
  if (target->exists && ::faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0)
    return std::unexpected(systemError(errno));
  Attempt attempt = writeViaTemporary(*target, source, writer);
  if (attempt.writeInPlace) return writeInPlace(*target, source, writer);
  return attempt.result;
}

std::expected<int64_t, Error> WriteFileSafely(const std::string& path, std::string_view data, const WriteCall& write) {
  return WriteFileSafely(
      path, [data](const std::function<bool(std::string_view)>& emit) { emit(data); }, write);
}

}  // namespace tovra::platform::file
