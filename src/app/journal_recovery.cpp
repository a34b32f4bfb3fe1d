/*
 * Turns journals left by ended editors into recovery copies and prunes both state folders.
 * RecoverJournals lists the journal folder and hands each journal to RecoverJournal, which takes
 * the journal's lock through openGone and lets recoverOpen map, parse, rebuild and write the text;
 * the counts gathered feed RecoveryMessage. The lock is what separates a living editor's journal
 * from an abandoned one: recovery holds it until the journal has been dealt with, and
 * RemoveOldState tests it before counting or removing a journal.
 */
#include "app/journal_recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <vector>

#include "app/recovery.hpp"
#include "buffer/rope.hpp"
#include "core/checksum.hpp"
#include "platform/file/fd.hpp"
#include "platform/file/file.hpp"
#include "platform/file/journal_format.hpp"
#include "platform/file/private_files.hpp"

namespace tovra::app {
namespace {

namespace file = platform::file;
namespace journal = platform::file::journal;
using Kind = JournalOutcome::Kind;

constexpr std::string_view kJournalSuffix = ".journal";

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The bytes of an open file, mapped; unmapped when it goes.
class Mapped {
 public:
  explicit Mapped(int fd, size_t size) : size_(size) {
    // mmap refuses a length of 0, so an empty file stays unmapped and ok() still accepts it.
    if (size == 0) return;
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at != MAP_FAILED) data_ = static_cast<const char*>(at);
  }
  ~Mapped() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  bool ok() const { return size_ == 0 || data_ != nullptr; }
  std::string_view bytes() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }

 private:
  const char* data_ = nullptr;
  size_t size_;
};

// The text a journal starts from: its own, or the file it names when that
// file still is what it was.
std::optional<buffer::Rope> baseOf(const journal::Parsed& parsed) {
  const journal::Header& h = *parsed.Head;
  if (h.BaseInline) {
    // A null view means there is no inline text to start from; an empty text with a non-null view
    // is still a valid base.
    if (parsed.BaseText.data() == nullptr) return std::nullopt;
    return buffer::Rope(parsed.BaseText);
  }
  buffer::RopeLoader loader;
  // A negative size in the header would turn into a huge size_t, so it counts as 0.
  core::BlockChecksum sum(static_cast<size_t>(std::max<int64_t>(h.File.size, 0)));
  file::Identity identity;
  auto bytes = file::ReadWholeFile(
      h.Path,
      [&](size_t size, size_t offset, std::string_view piece) {
        loader.Read(size, offset, piece);
        sum.Add(size, offset, piece);
      },
      &identity);
  if (!bytes || identity != h.File || bytes->size() != h.BaseLength) return std::nullopt;
  // The sum gathered piece by piece during the read is used when complete; otherwise the whole
  // text is summed once more.
  const uint64_t checksum = sum.Complete() ? sum.Result() : core::TextChecksum(*bytes);
  if (checksum != h.BaseChecksum) return std::nullopt;
  return buffer::Rope::Adopt(std::move(*bytes), loader);
}

void replay(buffer::Rope& text, const std::vector<journal::ChangeGroup>& groups) {
  std::vector<buffer::Rope::Change> changes;
  for (const journal::ChangeGroup& group : groups) {
    // The vector is reused from group to group. Offsets are capped at INT64_MAX below, since a
    // larger unsigned value would turn negative as int64_t.
    changes.clear();
    for (const journal::ChangeView& c : group)
      changes.push_back({static_cast<int64_t>(std::min<uint64_t>(c.Start, INT64_MAX)),
                         static_cast<int64_t>(std::min<uint64_t>(c.End, INT64_MAX)), c.Bytes});
    // Ranges a damaged journal got wrong are clamped by the store, never trusted.
    text.ReplaceEach(changes);
  }
}

// Moves the journal into the recovery folder, under its own name.
bool putAside(int journalFolderFd, const std::string& name, int recoveryFd) {
  // RENAME_NOREPLACE makes the move fail rather than overwrite a file of that name already kept
  // there.
  return ::renameat2(journalFolderFd, name.c_str(), recoveryFd, name.c_str(), RENAME_NOREPLACE) == 0;
}

// The caller keeps fd open, and with it the lock, for the whole call. When there is text, the copy
// is written and the recovery folder synced before the journal is unlinked or moved, so an end in
// between leaves the journal to be replayed again.
JournalOutcome recoverOpen(int fd, size_t size, const std::string& path, const std::string& recoveryFolder) {
  JournalOutcome out;
  Mapped mapped(fd, size);
  if (!mapped.ok()) {
    out.What = Kind::Failed;
    out.Failure = file::systemError(errno);
    return out;
  }
  const journal::Parsed parsed = journal::Parse(mapped.bytes());
  out.Kept = parsed.Kept;
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string name = nameOf(path);
  auto recovery = file::OpenPrivateFolder(recoveryFolder);
  if (!recovery) {
    out.What = Kind::Failed;
    out.Failure = recovery.error();
    return out;
  }
  file::FdGuard recoveryFd(*recovery);
  file::FdGuard folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Head is read only in these three states; in any other, text stays empty and the journal is put
  // aside.
  const bool readable = parsed.State == journal::Parsed::Status::Whole || parsed.State == journal::Parsed::Status::Torn ||
                        parsed.State == journal::Parsed::Status::Corrupt;
  std::optional<buffer::Rope> text;
  try {
    if (readable) text = baseOf(parsed);
    if (text) replay(*text, parsed.Groups);
  } catch (const std::bad_alloc&) {
    // Nothing has been written yet, so running out of memory here leaves the journal in place for
    // another try.
    out.What = Kind::Failed;
    out.Failure = file::systemError(ENOMEM);
    return out;
  }
  if (!text) {
    // An inline journal cut before its text held nothing yet.
    const bool empty = readable && parsed.Head->BaseInline;
    if (empty) {
      ::unlinkat(folderFd.Get(), name.c_str(), 0);
      out.What = Kind::Empty;
    } else {
      out.What = putAside(folderFd.Get(), name, recoveryFd.Get()) ? Kind::Aside : Kind::Failed;
    }
    return out;
  }
  const journal::Header& h = *parsed.Head;
  auto made = file::WriteNewPrivateFile(recoveryFd.Get(), CopyName(h.Path, h.BufferIndex, static_cast<int>(h.Pid)),
                                        [&](const std::function<bool(std::string_view)>& emit) {
                                          text->ForEachChunk(0, text->Len(), emit);
                                        });
  if (!made || made->Failure) {
    out.What = Kind::Failed;
    out.Failure = made ? made->Failure : made.error();
    return out;
  }
  out.Copy = recoveryFolder + "/" + made->Name;
  ::fsync(recoveryFd.Get());
  // A corrupt journal may hold more than could be replayed, so it is kept beside the copy; a whole
  // or torn one is removed once its text is copied.
  if (parsed.State == journal::Parsed::Status::Corrupt) {
    out.What = putAside(folderFd.Get(), name, recoveryFd.Get()) ? Kind::CopiedPart : Kind::Failed;
  } else {
    ::unlinkat(folderFd.Get(), name.c_str(), 0);
    out.What = Kind::Copied;
  }
  return out;
}

// Opens a journal for its recovery: a regular file of this user's that no
// living editor holds, still under its name.
std::optional<int> openGone(const std::string& path, JournalOutcome& out) {
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of that name from blocking the
  // open before fstat can reject it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    out.What = Kind::Failed;
    out.Failure = file::systemError(errno);
    return std::nullopt;
  }
  file::FdGuard guard(fd);
  struct stat st {}, now {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    out.What = Kind::Failed;
    out.Failure = core::Error("Not a journal of this user's");
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    out.What = Kind::InUse;
    return std::nullopt;
  }
  // A writer that put a new journal in this one's place holds that one.
  if (::stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
    out.What = Kind::InUse;
    return std::nullopt;
  }
  // Release hands the descriptor, and the lock that lasts as long as it is open, to the caller,
  // who must close it. On the earlier returns the guard closes it.
  return guard.Release();
}

struct Entry {
  std::string path;
  int64_t size = 0;
  int64_t modified = 0;
  bool journal = false;
};

std::vector<Entry> listFolder(const std::string& folder, bool journals) {
  std::vector<Entry> found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = folder + "/" + name;
    // lstat does not follow links, so a link is skipped just as a folder or another user's file
    // is.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    found.push_back({path, st.st_size, st.st_mtim.tv_sec, journals});
  }
  ::closedir(dir);
  return found;
}

// Whether a journal's editor is gone, so that it may be removed.
bool unlocked(const std::string& path) {
  // The guard closes the descriptor on return, so the lock taken for the test is dropped again.
  file::FdGuard fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  return fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

JournalOutcome RecoverJournal(const std::string& path, const std::string& recoveryFolder) {
  JournalOutcome out;
  auto fd = openGone(path, out);
  if (!fd) return out;
  file::FdGuard guard(*fd);
  struct stat st {};
  if (::fstat(*fd, &st) != 0) {
    out.What = Kind::Failed;
    out.Failure = file::systemError(errno);
    return out;
  }
  return recoverOpen(*fd, static_cast<size_t>(st.st_size), path, recoveryFolder);
}

StartUpRecovery RecoverJournals(const std::string& journalFolder, const std::string& recoveryFolder) {
  StartUpRecovery found;
  found.Folder = recoveryFolder;
  struct stat st {};
  if (::lstat(journalFolder.c_str(), &st) != 0) return found;
  // The folder is checked the way every private folder is before it is read.
  auto folder = file::OpenPrivateFolder(journalFolder);
  if (!folder) return found;
  ::close(*folder);
  for (const Entry& e : listFolder(journalFolder, true)) {
    if (!e.path.ends_with(kJournalSuffix)) continue;
    const JournalOutcome out = RecoverJournal(e.path, recoveryFolder);
    // A part copy counts in both totals: one Copied, one CopiedPart and one Aside, none of them
    // Kept, give Announced 2 and Aside 2. Kept takes a journal out of Announced only.
    const bool recovered = out.What == Kind::Copied || out.What == Kind::CopiedPart;
    if (recovered && !out.Kept) ++found.Announced;
    if (out.What == Kind::CopiedPart || out.What == Kind::Aside) ++found.Aside;
  }
  return found;
}

void RemoveOldState(const std::string& journalFolder, const std::string& recoveryFolder, std::chrono::seconds maxAge,
                    int64_t maxBytes) {
  std::vector<Entry> all = listFolder(recoveryFolder, false);
  for (Entry& e : listFolder(journalFolder, true)) all.push_back(std::move(e));
  // Journals of living editors are theirs: neither removed nor counted.
  std::erase_if(all, [](const Entry& e) { return e.journal && !unlocked(e.path); });
  const int64_t oldest = static_cast<int64_t>(std::time(nullptr)) - maxAge.count();
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
  int64_t kept = 0;
  // Newest first, so the sum grows towards the older files: with maxBytes 10 and sizes 6, 5 and 1
  // the sums are 6, 11 and 12, and the last two go. Files past the age limit go without being
  // added.
  for (const Entry& e : all) {
    if (e.modified >= oldest) kept += e.size;
    if (e.modified < oldest || kept > maxBytes) ::unlink(e.path.c_str());
  }
}

std::string RecoveryMessage(const StartUpRecovery& found, const std::string& home) {
  if (found.Announced == 0 && found.Aside == 0) return "";
  std::string where = found.Folder;
  // The added slash keeps a sibling from matching: with home /home/u, the folder /home/u2/x stays
  // as it is, while /home/u/x becomes ~/x.
  if (!home.empty() && where.starts_with(home + "/")) {
    where.erase(0, home.size());
    where.insert(where.begin(), '~');
  }
  where += "/";
  std::string text;
  if (found.Announced > 0) {
    text = "Recovered " + std::to_string(found.Announced) + " unsaved text" + (found.Announced == 1 ? "" : "s") +
           " into " + where;
    if (found.Aside > 0) text += "; ";
  }
  if (found.Aside > 0) {
    text += std::to_string(found.Aside) + (found.Aside == 1 ? " journal" : " journals") +
            " that could not be replayed whole (damaged, or its file changed) kept in " + where;
  }
  return text;
}

}  // namespace tovra::app
