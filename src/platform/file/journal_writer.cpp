#include "platform/file/journal_writer.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "core/threads.hpp"
#include "platform/file/fd.hpp"
#include "platform/file/private_files.hpp"
#include "platform/file/system.hpp"

namespace tovra::platform::file {

namespace {

std::string freshFile(const journal::Header& header, std::string_view base) {
  std::string out = journal::EncodeHeader(header);
  if (header.BaseInline) out += journal::EncodeRecord(journal::Kind::Text, base);
  return out;
}

// Writes all of `bytes` at `at`; 0 or the errno of the failure.
int writeAt(SystemCalls& system, int fd, std::string_view bytes, uint64_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = system.Pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

JournalWriter::JournalWriter(std::string folder, Options options)
    : folder_(std::move(folder)),
      options_(std::move(options)),
      system_(options_.system ? *options_.system : RealSystem()),
      thread_(core::StartQuietThread([this] { run(); })) {}

JournalWriter::~JournalWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
  for (auto& j : journals_)
    if (j->fd >= 0) system_.Close(j->fd);
  if (folderFd_ >= 0) ::close(folderFd_);
}

JournalWriter::Journal* JournalWriter::Start(const journal::Header& header, std::string base) {
  auto j = std::make_unique<Journal>();
  Journal* handle = j.get();
  std::lock_guard lock(mutex_);
  j->fresh = freshFile(header, base);
  j->size = j->fresh->size();
  journals_.push_back(std::move(j));
  work_.notify_one();
  return handle;
}

void JournalWriter::appendGroup(Journal* j, journal::ChangesPayload* payload,
                                std::span<const journal::ChangeView> group) {
  const bool wasIdle = payload->Empty();
  try {
    payload->Add(group);
  } catch (...) {
    j->pending.store(payload, std::memory_order_release);
    throw;
  }
  j->pending.store(payload, std::memory_order_release);
  for (const journal::ChangeView& c : group) j->size += c.Bytes.size() + 4;  // a varint or two and the bytes
  if (!wasIdle) return;
  // The first change of a record wakes the writer; under the lock, so that
  // the writer is either still to look or waiting for this.
  j->appended.store(true);
  { std::lock_guard lock(mutex_); }
  work_.notify_one();
}

void JournalWriter::Snapshot(Journal* j, const journal::Header& header, std::string base) {
  std::string file = freshFile(header, base);
  std::lock_guard lock(mutex_);
  // The writer takes records under the lock too, so this one is here.
  j->pending.load(std::memory_order_acquire)->Take();
  j->fresh = std::move(file);
  j->size = j->fresh->size();
  work_.notify_one();
}

uint64_t JournalWriter::Size(Journal* j) { return j->size; }

void JournalWriter::End(Journal* j, std::string syncFolder) {
  std::lock_guard lock(mutex_);
  j->asked = Journal::Close::End;
  j->syncFolder = std::move(syncFolder);
  work_.notify_one();
}

void JournalWriter::Keep(Journal* j, bool announce) {
  std::lock_guard lock(mutex_);
  j->asked = Journal::Close::Keep;
  j->announce = announce;
  work_.notify_one();
}

void JournalWriter::Flush() {
  std::unique_lock lock(mutex_);
  const uint64_t want = roundsStarted_ + 1;
  flushing_ = true;
  work_.notify_one();
  idle_.wait(lock, [&] { return roundsDone_ >= want; });
}

std::optional<std::string> JournalWriter::TakeNews() {
  std::lock_guard lock(mutex_);
  return std::exchange(news_, std::nullopt);
}

void JournalWriter::fail(const std::string& what, int err) {
  std::lock_guard lock(mutex_);
  if (failing_) return;
  failing_ = true;
  news_ = what + ": " + systemError(err).Message();
  if (options_.wake) options_.wake();
}

bool JournalWriter::ensureFolder() {
  if (folderFd_ >= 0) return true;
  auto fd = OpenPrivateFolder(folder_);
  if (!fd) {
    std::lock_guard lock(mutex_);
    if (!failing_) {
      failing_ = true;
      news_ = "cannot use " + folder_ + ": " + fd.error().Message();
      if (options_.wake) options_.wake();
    }
    return false;
  }
  folderFd_ = *fd;
  return true;
}

// Writes a new file under a temporary name, locks it and puts it in the
// journal's place, so that the journal on disk is always whole up to its
// last record.
bool JournalWriter::create(Journal& j) {
  if (!ensureFolder()) return false;
  if (j.name.empty()) j.name = std::to_string(::getpid()) + "." + std::to_string(++made_) + ".journal";
  const std::string staging = j.name + ".new";
  system_.Unlinkat(folderFd_, staging.c_str());
  int fd = system_.Openat(folderFd_, staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    fail("cannot start a journal in " + folder_, errno);
    return false;
  }
  ::flock(fd, LOCK_EX | LOCK_NB);
  const std::string& bytes = j.unwritten.front();
  int err = writeAt(system_, fd, bytes, 0);
  if (err == 0 && system_.Fdatasync(fd) != 0) err = errno;
  if (err == 0 && system_.Renameat(folderFd_, staging.c_str(), j.name.c_str()) != 0) err = errno;
  if (err != 0) {
    system_.Close(fd);
    system_.Unlinkat(folderFd_, staging.c_str());
    fail("cannot write a journal in " + folder_, err);
    return false;
  }
  ::fsync(folderFd_);  // the name, so that a power loss keeps the journal too
  if (j.fd >= 0) system_.Close(j.fd);
  j.fd = fd;
  j.written = bytes.size();
  j.unwritten.erase(j.unwritten.begin());
  j.dirty = true;
  return true;
}

bool JournalWriter::writeAll(Journal& j) {
  while (!j.unwritten.empty()) {
    const std::string& bytes = j.unwritten.front();
    if (int err = writeAt(system_, j.fd, bytes, j.written)) {
      // What went out of this piece is written again over itself next time.
      fail("cannot write a journal in " + folder_, err);
      return false;
    }
    j.written += bytes.size();
    j.unwritten.erase(j.unwritten.begin());
    j.dirty = true;
  }
  if (j.dirty) {
    if (system_.Fdatasync(j.fd) != 0) {
      fail("cannot write a journal in " + folder_, errno);
      return false;
    }
    j.dirty = false;
  }
  return true;
}

bool JournalWriter::serve(Journal& j) {
  if (j.closing == Journal::Close::End) {
    // A journal about to be removed need not be written first.
    j.unwritten.clear();
    finish(j);
    return true;
  }
  if (!j.unwritten.empty() && j.unwritten.front().starts_with(journal::kMagicStart) && !create(j)) return false;
  if (j.fd >= 0 && !writeAll(j)) return false;
  if (j.closing == Journal::Close::Keep) finish(j);
  return true;
}

void JournalWriter::finish(Journal& j) {
  if (j.closing == Journal::Close::End) {
    if (!j.syncFolder.empty()) {
      int dir = ::open(j.syncFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
    if (!j.name.empty() && folderFd_ >= 0) system_.Unlinkat(folderFd_, j.name.c_str());
  }
  if (j.fd >= 0) system_.Close(j.fd);  // the lock goes with it
  j.fd = -1;
  j.done = true;
}

// Moves what a journal has gathered to the writer's side; under mutex_.
void JournalWriter::take(Journal& j) {
  if (j.fresh) {
    j.unwritten.assign(1, std::move(*j.fresh));
    j.fresh.reset();
  }
  // Cleared first: a change appended after the swap sets it again.
  j.appended.store(false);
  journal::ChangesPayload* full = j.pending.load(std::memory_order_acquire);
  for (;;) {
    if (full && j.pending.compare_exchange_weak(full, j.spare, std::memory_order_acq_rel, std::memory_order_acquire))
      break;
    // The editor's thread is appending to it: a moment.
    if (!full) {
      std::this_thread::yield();
      full = j.pending.load(std::memory_order_acquire);
    }
  }
  j.spare = full;
  if (!full->Empty()) {
    std::string payload = full->Take();
    j.unwritten.push_back(journal::EncodeRecord(journal::Kind::Changes, payload));
    full->GiveBack(std::move(payload));
  }
  if (j.asked == Journal::Close::Keep && j.closing == Journal::Close::No)
    j.unwritten.push_back(journal::EncodeRecord(journal::Kind::Kept, {}));
  if (j.asked != Journal::Close::No) j.closing = j.asked;
}

bool JournalWriter::hasWork() const {
  for (const auto& j : journals_)
    if (j->appended.load() || j->fresh || j->asked != j->closing || !j->unwritten.empty()) return true;
  return false;
}

void JournalWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || flushing_ || hasWork(); });
    // Let the keys of a moment gather into one write; after a failure,
    // wait longer before trying again.
    if (!stopping_ && !flushing_) {
      work_.wait_for(lock, options_.gather, [&] { return stopping_ || flushing_; });
      if (failing_) work_.wait_until(lock, retryAt_, [&] { return stopping_ || flushing_; });
    }
    const bool stop = stopping_;
    flushing_ = false;
    const uint64_t round = ++roundsStarted_;
    std::vector<Journal*> serving;
    for (auto& j : journals_) {
      take(*j);
      serving.push_back(j.get());
    }
    lock.unlock();

    bool allWell = true;
    std::vector<std::string> announced;
    for (Journal* j : serving) {
      const bool keeping = j->closing == Journal::Close::Keep;
      if (!serve(*j)) {
        allWell = false;
      } else if (keeping && j->announce && !j->name.empty()) {
        announced.push_back(folder_ + "/" + j->name);
      }
    }
    if (options_.kept)
      for (const std::string& path : announced) options_.kept(path);

    lock.lock();
    if (allWell) failing_ = false;
    retryAt_ = std::chrono::steady_clock::now() + options_.retryAfter;
    std::erase_if(journals_, [](const std::unique_ptr<Journal>& j) { return j->done; });
    roundsDone_ = round;
    idle_.notify_all();
    // At the end, one more round for what came meanwhile, unless writing fails.
    if (stop && (!allWell || !hasWork())) return;
  }
}

}  // namespace tovra::platform::file
