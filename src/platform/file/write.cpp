// Writing a file's whole content so that a full disk, a pipe, a signal or a
// crash halfway never leaves the old content lost. Which way a file is
// written is chosen here; the two ways are in replace.cpp and in_place.cpp.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/file/fd.hpp"
#include "platform/file/write_internal.hpp"

namespace tovra::platform::file {
namespace detail {
namespace {

constexpr int maxLinkHops = 40;
constexpr size_t maxScratchStemBytes = 200;
constexpr size_t stagingSize = size_t{1} << 20;

std::expected<std::string, Error> readLink(SystemCalls& sys, const std::string& path, off_t sizeHint) {
  std::vector<char> buf(static_cast<size_t>(sizeHint > 0 ? sizeHint : 255) + 1);
  for (;;) {
    ssize_t n = sys.Readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(lastError());
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// The kernel's rule for links with fs.protected_symlinks=1, which it cannot
// apply here because the links are followed by hand: in a folder anyone may
// write to and only owners may delete from (/tmp), a link is followed only
// when it is the user's own or the folder owner's. Anyone else could point
// a name the user is about to write at any file the user may write.
bool plantedByAnother(const struct stat& link, const struct stat& folder) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

Error plantedLink(const std::string& link) {
  return Error("\"" + link + "\" is a link planted in a shared folder by another user; not followed");
}

// Follows symbolic links to the file they finally name. A link to a missing
// file gives that missing path, so saving through it creates the target.
// Every link on the way must pass plantedByAnother.
std::expected<Target, Error> resolveTarget(SystemCalls& sys, const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= maxLinkHops; ++hop) {
    Target t{current};
    if (sys.Lstat(current.c_str(), &t.st) != 0) {
      if (errno == ENOENT) return t;
      return std::unexpected(lastError());
    }
    if (!S_ISLNK(t.st.st_mode)) {
      t.exists = true;
      return t;
    }
    const std::string folder = parentDir(current);
    struct stat folderSt {};
    if (sys.Stat(folder.c_str(), &folderSt) != 0) return std::unexpected(lastError());
    if (plantedByAnother(t.st, folderSt)) return std::unexpected(plantedLink(current));
    auto link = readLink(sys, current, t.st.st_size);
    if (!link) return std::unexpected(link.error());
    current = (!link->empty() && link->front() == '/') ? *link : (std::filesystem::path(folder) / *link).string();
  }
  return std::unexpected(systemError(ELOOP));
}

Error stalled(std::chrono::milliseconds limit) {
  return Error(fmt::format("Timed out: nothing was taken for {:g} seconds", static_cast<double>(limit.count()) / 1000));
}

// Writes one run of bytes whole at `written` onwards.
MaybeError writeFully(const Save& save, int fd, bool positioned, std::string_view bytes, int64_t& written) {
  const int stallMs = static_cast<int>(save.options.stallLimit.count());
  while (!bytes.empty()) {
    ssize_t n = positioned ? save.sys.Pwrite(fd, bytes.data(), bytes.size(), written)
                           : save.sys.Write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ready = retryInterrupted([&] { return save.sys.Poll(fd, stallMs); });
      if (ready < 0) return lastError();
      if (ready == 0) return stalled(save.options.stallLimit);
      continue;
    }
    if (n < 0) return lastError();
    if (n == 0) return systemError(EIO);
    written += n;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

// A text store hands out pieces of a few KiB, so small pieces are gathered
// into one staging buffer to keep the number of system calls low; large
// ones go out directly.
std::expected<int64_t, Error> writeContent(const Save& save, int fd, bool positioned) {
  std::string staging;
  MaybeError failure;
  int64_t written = 0;
  auto flush = [&] {
    failure = writeFully(save, fd, positioned, staging, written);
    staging.clear();
    return !failure;
  };
  if (save.content.chunks) {
    save.content.chunks([&](std::string_view piece) {
      if (staging.size() + piece.size() > stagingSize && !staging.empty() && !flush()) return false;
      if (piece.size() >= stagingSize) {
        failure = writeFully(save, fd, positioned, piece, written);
        return !failure;
      }
      if (staging.empty()) staging.reserve(stagingSize);
      staging.append(piece);
      return true;
    });
  }
  if (!failure && !staging.empty()) flush();
  if (failure) return std::unexpected(*failure);
  return written;
}

std::string parentDir(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::string scratchTemplate(const std::string& path) {
  std::string stem = std::filesystem::path(path).filename().string().substr(0, maxScratchStemBytes);
  return (std::filesystem::path(parentDir(path)) / ("." + stem + ".tovra-XXXXXX")).string();
}

Error lastError() { return systemError(errno); }

std::optional<Identity> identityOf(SystemCalls& sys, int fd) {
  struct stat st {};
  if (sys.Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identityFrom(st);
}

}  // namespace detail

using namespace detail;

std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identityFrom(st);
}

std::expected<Written, Error> WriteFileSafely(const std::string& path, const Content& content,
                                              const WriteOptions& options) {
  Save save{options.system ? *options.system : RealSystem(), options, content};
  auto target = resolveTarget(save.sys, path);
  if (!target) return std::unexpected(target.error());
  const bool inPlace = target->exists && (!S_ISREG(target->st.st_mode) || target->st.st_nlink > 1);
  if (inPlace) return writeInPlace(save, *target);
  // A rename would replace a file the user may not write to; refuse as an
  // in-place write would.
  if (target->exists && ::faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0)
    return std::unexpected(lastError());
  Attempt attempt = writeViaTemporary(save, *target);
  if (attempt.writeInPlace) return writeInPlace(save, *target);
  return attempt.result;
}

std::expected<Written, Error> WriteFileSafely(const std::string& path, std::string_view data,
                                              const WriteOptions& options) {
  Content content{static_cast<int64_t>(data.size()),
                  [data](const std::function<bool(std::string_view)>& emit) { emit(data); }};
  return WriteFileSafely(path, content, options);
}

}  // namespace tovra::platform::file
