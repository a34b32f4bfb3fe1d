#pragma once
// The journals of the open buffers: each buffer whose text differs from its
// file (or that has no file) has one, started at its first change, fed every
// change as it is made, ended once the text is saved. A text that goes away
// unsaved (its buffer closed, another file edited into it, the editor quit)
// keeps its journal, which becomes a recovery copy.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/file/journal_writer.hpp"

namespace tovra::buffer {
struct Buffer;
struct BufferManager;
class Rope;
}  // namespace tovra::buffer

namespace tovra::app {

class Journals {
 public:
  struct Options {
    std::string JournalFolder;
    std::string RecoveryFolder;
    platform::file::JournalWriter::Options Writer;
    // A text of a file up to this size is kept in its journal too, so its
    // recovery never depends on the file staying as it was.
    int64_t InlineUpTo = int64_t{64} << 20;
  };

  explicit Journals(Options options);
  // Writes what is pending; waits for the copies being made.
  ~Journals();
  Journals(const Journals&) = delete;
  Journals& operator=(const Journals&) = delete;

  // After every event: watches the stores that are new, ends the journals
  // of texts that are saved, keeps those of texts that went away and
  // rewrites those grown past four times their text.
  void Reconcile(buffer::BufferManager& bm);
  // At a normal quit: the journal of a text that is saved goes, one that is
  // not is kept for the next start to make a copy of, silently. Nothing is
  // watched afterwards.
  void Quit(buffer::BufferManager& bm);
  // The same when the editor ends otherwise, with the buffers whose text
  // was just written to a copy: their journals go.
  void EndWithCopies(buffer::BufferManager& bm, const std::vector<size_t>& copied);
  // Waits until every change so far is on disk (or failed).
  void Flush();
  // A failure to write a journal to tell the user about, once.
  std::optional<std::string> TakeNews();

 private:
  class Watch;
  // The watch of the buffer's store, made when the store is new; null for
  // a store watched by another.
  Watch* watchOf(size_t index, buffer::Buffer& b);
  // watchOf when the place's store is not the one last found there.
  Watch* lookUp(size_t index, buffer::Buffer& b);
  // Whether the last event changed no more than the text of buffers whose
  // journals run, so that Reconcile has nothing to do: the look after a key.
  bool onlyTyped(const buffer::BufferManager& bm) const;
  // Reconcile's work on one buffer.
  void follow(Watch& w, size_t index, buffer::Buffer& b, bool lookAtSize);
  // Forgets the stores that the last Reconcile did not see.
  void forgetUnseen();
  void forget(const buffer::Rope* store, bool announce);
  void finishAll(buffer::BufferManager& bm, const std::vector<bool>& copied);

  Options options_;
  std::mutex convertingMutex_;
  std::vector<std::thread> converting_;
  // What every key and the look after it read, on two cache lines.
  alignas(64) std::unordered_map<const buffer::Rope*, std::unique_ptr<Watch>> watches_;
  uint64_t round_ = 0;  // of Reconcile, to find the stores that went away
  // The store and the watch last found at each place of the buffer list,
  // so that an event that changed neither finds the watch without a look
  // in watches_; emptied whenever a watch goes.
  struct Known {
    const buffer::Rope* store = nullptr;
    Watch* watch = nullptr;
  };
  std::vector<Known> known_;
  // Last, so that it ends (writing what is pending) before the rest goes.
  std::unique_ptr<platform::file::JournalWriter> writer_;
};

}  // namespace tovra::app
