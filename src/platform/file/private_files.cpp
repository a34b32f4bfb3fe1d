#include "platform/file/private_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <string_view>

#include "platform/file/fd.hpp"

namespace tovra::platform::file {
namespace {

// Gathers pieces and hands them to writev a batch at a time: a text store's
// pieces are a few KiB, and one call per piece would cost more than the
// copying it saves.
class GatherWriter {
 public:
  explicit GatherWriter(int fd) : fd_(fd) {}

  bool Add(std::string_view piece) {
    if (piece.empty()) return true;
    if (count_ == batch) Flush();
    if (failure_) return false;
    parts_[count_++] = iovec{const_cast<char*>(piece.data()), piece.size()};
    return true;
  }

  // Writes what is gathered, retrying short writes and EINTR.
  void Flush() {
    iovec* next = parts_;
    int left = count_;
    count_ = 0;
    while (left > 0 && failure_ == 0) {
      ssize_t n = ::writev(fd_, next, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure_ = n < 0 ? errno : EIO;
        break;
      }
      written_ += n;
      auto done = static_cast<size_t>(n);
      while (left > 0 && done >= next->iov_len) {
        done -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + done;
        next->iov_len -= done;
      }
    }
  }

  int Failure() const { return failure_; }
  int64_t Written() const { return written_; }

 private:
  static constexpr int batch = IOV_MAX < 256 ? IOV_MAX : 256;
  int fd_;
  iovec parts_[batch];
  int count_ = 0;
  int failure_ = 0;
  int64_t written_ = 0;
};

// Makes one folder 0700; one that exists is fine.
int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

Error notUsed(const std::string& path, std::string_view why) {
  return Error("the folder \"" + path + "\" " + std::string(why) + "; not used");
}

// Another user could read or replace what the folder holds, unless it is
// the user's own and closed to everyone else.
MaybeError makePrivate(SystemCalls& sys, int fd, const std::string& path) {
  struct stat st {};
  if (sys.Fstat(fd, &st) != 0) return systemError(errno);
  if (st.st_uid != ::geteuid()) return notUsed(path, "belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  if ((st.st_mode & 077) == 0) return std::nullopt;
  if (sys.Fchmod(fd, 0700) != 0)
    return notUsed(path, "is open to others and could not be made 0700 (" + systemError(errno).Message() + ")");
  return std::nullopt;
}

}  // namespace

std::expected<int, Error> OpenPrivateFolder(const std::string& path, SystemCalls& sys) {
  // Each missing parent is made on the way down, as mkdir -p does.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (int err = makeFolder(path.substr(0, slash))) return std::unexpected(systemError(err));
  }
  if (int err = makeFolder(path)) return std::unexpected(systemError(err));
  struct stat st {};
  if (sys.Lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(notUsed(path, "is a link"));
  // O_NOFOLLOW: a link put there since the look is refused all the same.
  int fd = sys.Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(systemError(errno));
  FdGuard guard(fd);
  if (auto refused = makePrivate(sys, fd, path)) return std::unexpected(*refused);
  return guard.Release();
}

std::expected<NewFile, Error> WriteNewPrivateFile(int folderFd, const std::string& name, const ChunkSource& source) {
  constexpr int attempts = 100;
  constexpr std::string_view unfinished = ".incomplete";
  NewFile made;
  std::string finalName;
  int fd = -1;
  for (int attempt = 1; fd < 0 && attempt <= attempts; ++attempt) {
    finalName = attempt == 1 ? name : name + "-" + std::to_string(attempt);
    if (::faccessat(folderFd, finalName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) continue;
    made.Name = finalName + std::string(unfinished);
    fd = ::openat(folderFd, made.Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(systemError(errno));
  }
  if (fd < 0) return std::unexpected(systemError(EEXIST));
  FdGuard guard(fd);
  GatherWriter writer(fd);
  source([&](std::string_view piece) { return writer.Add(piece); });
  writer.Flush();
  made.Written = writer.Written();
  if (writer.Failure() != 0) {
    made.Failure = systemError(writer.Failure());
  } else if (::fdatasync(fd) != 0) {
    made.Failure = systemError(errno);
  } else if (::close(guard.Release()) != 0) {
    made.Failure = systemError(errno);
  } else if (::renameat2(folderFd, made.Name.c_str(), folderFd, finalName.c_str(), RENAME_NOREPLACE) != 0) {
    made.Failure = systemError(errno);
  } else {
    made.Name = finalName;
  }
  return made;
}

}  // namespace tovra::platform::file
