#pragma once
// The thread that writes journals. The thread that makes changes appends
// them to a journal's next record in memory, without a lock; the writer
// thread takes what has gathered a moment later, writes it as one record
// and syncs it, so typing never waits for the disk or for the writer, and a
// change reaches the disk well within a second. A journal that cannot be written
// is tried again later, its changes kept in memory meanwhile.
//
// Each journal is locked (flock) by the process writing it for as long as
// it is open, so a journal that another process can lock belongs to an
// editor that is gone.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/journal_format.hpp"

namespace tovra::platform::file {

class SystemCalls;

class JournalWriter {
 public:
  struct Options {
    SystemCalls* system = nullptr;  // null for the real calls
    // How long changes gather before they are written together: short
    // enough that a change is on disk within a second, long enough that a
    // typist's keys share a record.
    std::chrono::milliseconds gather{500};
    // How long a journal that could not be written waits to be tried again.
    std::chrono::milliseconds retryAfter{2000};
    // Called on the writer thread when there is news (TakeNews).
    std::function<void()> wake;
    // Called on the writer thread with the path of a journal closed by
    // Keep(..., true) once it is whole on disk.
    std::function<void(const std::string& path)> kept;
  };

  // Journals go into `folder`, made private (OpenPrivateFolder) when the
  // first journal starts.
  JournalWriter(std::string folder, Options options);
  // Writes what is pending, ends the thread.
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  struct Journal;

  // A new journal that starts from `base` (the starting text when
  // header.BaseInline, else nothing). The handle is valid until End or Keep.
  Journal* Start(const journal::Header& header, std::string base);

  // Adds a group of changes made at once (in the text as it was before
  // them) to the journal. Only the thread that makes the changes calls
  // Append, Snapshot and Size on a journal. Nothing is added when it
  // throws (memory ran out).
  void Append(Journal* j, std::span<const journal::ChangeView> group);

  // Rewrites the journal as `base` alone: the changes not yet written are
  // in it already and are dropped.
  void Snapshot(Journal* j, const journal::Header& header, std::string base);
  // About the bytes the journal holds or will hold once what was appended
  // is written.
  uint64_t Size(Journal* j);

  // Removes the journal: its text is in a file now. `syncFolder`, when not
  // empty, is synced first so that the file's new name is on disk before
  // the journal goes.
  void End(Journal* j, std::string syncFolder);
  // Closes the journal with what it holds, marked as kept on purpose, and
  // hands its path to Options::kept when `announce`.
  void Keep(Journal* j, bool announce);

  // Waits until everything asked so far was written or has failed.
  void Flush();
  // A failure to tell the user, once per run of failures: a journal could
  // not be written and is tried again later.
  std::optional<std::string> TakeNews();

 private:
  // Append's longer way: a group, a change that starts a record or one
  // that does not go on from the last, with `payload` taken.
  [[gnu::noinline]] void appendGroup(Journal* j, journal::ChangesPayload* payload,
                                     std::span<const journal::ChangeView> group);
  void run();
  // On the writer thread: everything the journal has to do now; false when
  // it failed and must wait.
  bool serve(Journal& j);
  void take(Journal& j);
  bool hasWork() const;
  bool ensureFolder();
  bool writeAll(Journal& j);
  bool create(Journal& j);
  void finish(Journal& j);
  void fail(const std::string& what, int err);

  std::string folder_;
  Options options_;
  SystemCalls& system_;
  int folderFd_ = -1;
  uint64_t made_ = 0;

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::vector<std::unique_ptr<Journal>> journals_;
  bool stopping_ = false;
  bool flushing_ = false;
  uint64_t roundsStarted_ = 0;
  uint64_t roundsDone_ = 0;
  bool failing_ = false;
  std::optional<std::string> news_;
  std::chrono::steady_clock::time_point retryAt_{};
  std::thread thread_;
};

// Here rather than beside the writer, so that a key's append is inline
// where the change is made.
struct JournalWriter::Journal {
  enum class Close { No, End, Keep };
  // The next change record. The editor's thread takes it to append
  // (leaving null) and puts it back; the writer takes it only when it is
  // there, putting the other in its place, so neither waits for a lock.
  journal::ChangesPayload gathered[2];
  std::atomic<journal::ChangesPayload*> pending{&gathered[0]};
  // Set by the editor's thread when it appends to an empty record.
  std::atomic<bool> appended{false};
  // The editor's thread's own: about what the journal will hold.
  uint64_t size = 0;
  // Shared with the editor's thread, under mutex_.
  std::optional<std::string> fresh;  // a whole new file: header, text record
  Close asked = Close::No;
  bool announce = false;
  std::string syncFolder;

  // The writer thread's own.
  journal::ChangesPayload* spare = &gathered[1];
  Close closing = Close::No;
  std::string name;
  int fd = -1;
  uint64_t written = 0;                // bytes on disk from the start
  std::vector<std::string> unwritten;  // in order, after `written`
  bool dirty = false;                  // written but not yet synced
  bool done = false;
};

// A key that goes on typing where the last one left off, the most common
// change by far, only grows the record's last change.
[[gnu::always_inline]] inline void JournalWriter::Append(Journal* j, std::span<const journal::ChangeView> group) {
  journal::ChangesPayload* payload = j->pending.exchange(nullptr, std::memory_order_acquire);
  bool extended = false;
  try {
    extended = group.size() == 1 && payload->Extend(group[0]);
  } catch (...) {
    j->pending.store(payload, std::memory_order_release);
    throw;
  }
  if (!extended) return appendGroup(j, payload, group);
  j->pending.store(payload, std::memory_order_release);
  j->size += group[0].Bytes.size() + 4;
}

}  // namespace tovra::platform::file
