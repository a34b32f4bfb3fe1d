// Saving through a temporary file beside the target: it gets everything
// that makes the old file what it is (owner, group, mode, extended
// attributes and ACLs), then the new bytes, is synced and renamed over the
// target, so the old content stays whole until the new is complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/file/write_internal.hpp"

namespace tovra::platform::file::detail {
namespace {

Attempt inPlaceInstead() { return Attempt{Written{}, true}; }
Attempt failed(Error error) { return Attempt{std::unexpected(std::move(error))}; }
Attempt lastFailure() { return failed(lastError()); }
Attempt carryOn() { return Attempt{Written{}}; }
bool done(const Attempt& a) { return a.writeInPlace || !a.result; }

// Errors from creating or renaming a file that mean the directory will not
// take a new entry although the file itself may still be writable.
bool directoryRefused(int err) { return err == EACCES || err == EPERM; }

// Errors that mean the new file cannot be given what the old one has,
// where writing the old file in place still keeps it.
bool cannotKeep(int err) { return err == EPERM || err == EACCES || err == ENOTSUP || err == EINVAL; }

Attempt cannotKeepOrFail() { return cannotKeep(errno) ? inPlaceInstead() : lastFailure(); }

mode_t currentUmask() {
  // umask(2) can only be read by setting it; saves run on one thread.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Calls list or get with a buffer until it is large enough: a value can
// grow between asking for its size and reading it.
template <typename Call>
std::expected<std::vector<char>, int> readSized(Call call) {
  for (;;) {
    ssize_t size = retryInterrupted([&] { return call(nullptr, 0); });
    if (size < 0) return std::unexpected(errno);
    std::vector<char> bytes(static_cast<size_t>(size));
    ssize_t got = retryInterrupted([&] { return call(bytes.data(), bytes.size()); });
    if (got >= 0) {
      bytes.resize(static_cast<size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) return std::unexpected(errno);
  }
}

std::vector<std::string> splitNames(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    std::string name(list.data() + at);
    at += name.size() + 1;
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

bool noAttributes(int err) { return err == ENOTSUP || err == ENOSYS; }

// Makes the new file's extended attributes those of the target: every one
// copied (the access ACL is one), and any the new file got from its
// directory that the target lacks removed. After the mode, since an ACL
// sets the group bits of the mode and the mode sets the ACL's mask.
Attempt copyAttributes(const Save& save, int fd, const std::string& target) {
  auto listed = readSized([&](char* into, size_t size) { return save.sys.Listxattr(target.c_str(), into, size); });
  if (!listed && !noAttributes(listed.error())) return failed(systemError(listed.error()));
  std::vector<std::string> names = listed ? splitNames(*listed) : std::vector<std::string>{};
  for (const std::string& name : names) {
    auto value =
        readSized([&](char* into, size_t size) { return save.sys.Getxattr(target.c_str(), name.c_str(), into, size); });
    if (!value && value.error() == ENODATA) continue;  // removed meanwhile
    if (!value) return failed(systemError(value.error()));
    if (retryInterrupted([&] { return save.sys.Fsetxattr(fd, name.c_str(), value->data(), value->size()); }) != 0)
      return cannotKeepOrFail();
  }
  auto own = readSized([&](char* into, size_t size) { return save.sys.Flistxattr(fd, into, size); });
  if (!own) return noAttributes(own.error()) ? carryOn() : failed(systemError(own.error()));
  for (const std::string& name : splitNames(*own)) {
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (retryInterrupted([&] { return save.sys.Fremovexattr(fd, name.c_str()); }) != 0 && errno != ENODATA)
      return cannotKeepOrFail();
  }
  return carryOn();
}

// Gives the temporary file the target's owner, group, mode and attributes,
// or for a new file 0644 less the umask. Asks for an in-place write when
// any of them cannot be kept.
Attempt copyIdentity(const Save& save, int fd, const Target& target) {
  if (!target.exists) {
    if (retryInterrupted([&] { return save.sys.Fchmod(fd, 0644 & ~currentUmask()); }) != 0) return lastFailure();
    return carryOn();
  }
  struct stat own {};
  if (save.sys.Fstat(fd, &own) != 0) return lastFailure();
  if (own.st_uid != target.st.st_uid || own.st_gid != target.st.st_gid) {
    if (retryInterrupted([&] { return save.sys.Fchown(fd, target.st.st_uid, target.st.st_gid); }) != 0)
      return cannotKeepOrFail();
  }
  // After fchown, which clears the set-id bits.
  if (retryInterrupted([&] { return save.sys.Fchmod(fd, target.st.st_mode & 07777); }) != 0) return lastFailure();
  return copyAttributes(save, fd, target.path);
}

void syncDirectory(const std::string& dir) {
  // The rename is done and the data synced; a directory that cannot be
  // synced leaves the new content in place, so this is best effort.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

MaybeError reserve(SystemCalls& sys, int fd, int64_t size) {
  if (size <= 0) return std::nullopt;
  if (retryInterrupted([&] { return sys.Fallocate(fd, size); }) == 0) return std::nullopt;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return std::nullopt;
  return lastError();
}

Attempt writeViaTemporary(const Save& save, const Target& target) {
  ScratchFile temp(save.sys);
  if (!temp.Create(target.path)) {
    if (target.exists && directoryRefused(errno)) return inPlaceInstead();
    return lastFailure();
  }
  // Whatever goes wrong from here, the temporary file is removed when
  // `temp` goes out of scope.
  if (Attempt identity = copyIdentity(save, temp.Fd(), target); done(identity)) return identity;
  if (auto failure = reserve(save.sys, temp.Fd(), save.content.size)) return failed(*failure);
  auto written = writeContent(save, temp.Fd(), true);
  if (!written) return failed(written.error());
  if (retryInterrupted([&] { return save.sys.Fsync(temp.Fd()); }) != 0) return lastFailure();
  std::optional<Identity> identity = identityOf(save.sys, temp.Fd());
  if (auto failure = temp.Close()) return failed(*failure);
  if (retryInterrupted([&] { return save.sys.Rename(temp.Path().c_str(), target.path.c_str()); }) != 0) {
    // A sticky directory may let us create a file but not replace another
    // user's one, which can still be writable for us.
    if (target.exists && directoryRefused(errno)) return inPlaceInstead();
    return lastFailure();
  }
  temp.Keep();
  syncDirectory(parentDir(target.path));
  return Attempt{Written{*written, identity}};
}

}  // namespace tovra::platform::file::detail
