#include "app/journals.hpp"

#include <unistd.h>

#include <algorithm>

#include "app/journal_recovery.hpp"
#include "buffer/buffer.hpp"
#include "core/threads.hpp"

namespace tovra::app {

namespace journal = platform::file::journal;

namespace {

// A journal is rewritten as one snapshot once it holds this many times its
// text, and never below this size.
constexpr uint64_t kGrowthLimit = 4;
constexpr uint64_t kSmallestRewrite = 64 << 10;
// A journal's size is looked at every this many events: growing past the
// limit takes far more events than that.
constexpr uint64_t kSizeLookEvery = 64;

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// One store's journal: started by the first change, fed by every change.
// What every key and the look after it touch is on the first cache line.
class alignas(64) Journals::Watch final : public buffer::ChangeSink {
 public:
  Watch(Journals& owner) : owner_(owner) {}

  // What the buffer was at the last look, for the header of a journal that
  // starts before the next. Looked at again only when something it comes
  // from changed: a store without a journal has not changed since.
  void Look(const buffer::Buffer& b, size_t index) {
    if (lookedAt(b, index)) return;
    path_ = b.Path;
    index_ = index;
    fileRope_ = b.FileRope;
    fileRevision_ = b.FileRevision;
    named_ = !b.Path.empty();
    inFile_ = !buffer::HasUnsavedText(b);
    checksumKnown_ = b.FileChecksumKnown;
    baseKnown_ = inFile_ && !b.Path.empty() && b.OnDisk.Known && b.FileChecksumKnown;
    stamp_ = b.OnDisk;
    checksum_ = b.FileChecksum;
  }

  // Whether the event just handled left nothing to do for this buffer at
  // `index`: its journal runs and its text surely still differs from its
  // file, or none runs and what a header would take of it is as it was.
  bool Quiet(const buffer::Buffer& b, size_t index) const {
    return journal_ ? SurelyUnsaved(b) : lookedAt(b, index);
  }

  // Whether the buffer's text surely still differs from its file, known
  // without a look at the store: a store's revision only grows, so a named
  // text that differed at the last look, or changed since, still differs
  // while its file was not read or written since.
  bool SurelyUnsaved(const buffer::Buffer& b) const {
    return b.FileRope == fileRope_ && b.FileRevision == fileRevision_ && named_ && !b.Path.empty();
  }
  bool StillUnsaved(const buffer::Buffer& b) {
    if (SurelyUnsaved(b)) return true;
    if (!buffer::HasUnsavedText(b)) return false;
    fileRope_ = b.FileRope;
    fileRevision_ = b.FileRevision;
    named_ = !b.Path.empty();
    return true;
  }

  bool lookedAt(const buffer::Buffer& b, size_t index) const {
    return index == index_ && b.FileRope == fileRope_ && b.FileRevision == fileRevision_ && b.OnDisk == stamp_ &&
           b.FileChecksumKnown == checksumKnown_ && b.FileChecksum == checksum_ && b.Path == path_;
  }

  void Changing(const buffer::Rope& store, std::span<const buffer::Rope::Change> changes) override {
    // A key: one change, nothing allocated.
    if (changes.size() == 1 && journal_) {
      const buffer::Rope::Change& c = changes[0];
      const journal::ChangeView one{static_cast<uint64_t>(c.start), static_cast<uint64_t>(c.end), c.bytes};
      owner_.writer_->Append(journal_, {&one, 1});
      return;
    }
    changingMore(store, changes);
  }

  // The first change of a journal, and a group of changes.
  [[gnu::noinline]] void changingMore(const buffer::Rope& store, std::span<const buffer::Rope::Change> changes) {
    if (!journal_) Start(store);
    std::vector<journal::ChangeView> group;
    group.reserve(changes.size());
    for (const buffer::Rope::Change& c : changes)
      group.push_back({static_cast<uint64_t>(c.start), static_cast<uint64_t>(c.end), c.bytes});
    owner_.writer_->Append(journal_, group);
  }

  // Starts the journal from the text as it is now: the file it was read
  // from when that can be trusted and is large, else the text itself.
  void Start(const buffer::Rope& store, bool fromText = false) {
    journal::Header h = header();
    const bool inFile = !fromText && baseKnown_;
    h.BaseInline = !inFile || store.Len() <= owner_.options_.InlineUpTo;
    if (inFile) {
      h.File = {stamp_.Device, stamp_.Inode, stamp_.Size, stamp_.ModifiedNs};
      h.BaseChecksum = checksum_;
    }
    h.BaseLength = static_cast<uint64_t>(store.Len());
    journal_ = owner_.writer_->Start(h, h.BaseInline ? store.String() : std::string());
  }

  void Rewrite(const buffer::Rope& store) {
    journal::Header h = header();
    h.BaseLength = static_cast<uint64_t>(store.Len());
    owner_.writer_->Snapshot(journal_, h, store.String());
  }

  journal::Header header() const {
    journal::Header h;
    h.Pid = static_cast<uint32_t>(::getpid());
    h.Path = path_;
    h.BufferIndex = index_;
    return h;
  }

  platform::file::JournalWriter::Journal* journal_ = nullptr;
  uint64_t seen_ = 0;

 private:
  Journals& owner_;
  const buffer::Rope* fileRope_ = nullptr;
  uint64_t fileRevision_ = 0;
  bool named_ = false;
  std::string path_;
  size_t index_ = SIZE_MAX;
  bool inFile_ = false;
  bool checksumKnown_ = false;
  bool baseKnown_ = false;
  buffer::FileStamp stamp_;
  uint64_t checksum_ = 0;
};

Journals::Journals(Options options) : options_(std::move(options)) {
  platform::file::JournalWriter::Options writer = options_.Writer;
  // A journal whose text went away becomes a copy at once, off the
  // writer's thread, so that the other journals go on being written.
  writer.kept = [this](const std::string& path) {
    std::lock_guard lock(convertingMutex_);
    converting_.push_back(
        core::StartQuietThread([path, folder = options_.RecoveryFolder] { RecoverJournal(path, folder); }));
  };
  writer_ = std::make_unique<platform::file::JournalWriter>(options_.JournalFolder, std::move(writer));
}

Journals::~Journals() {
  writer_.reset();
  for (std::thread& t : converting_) t.join();
}

void Journals::forget(const buffer::Rope* store, bool announce) {
  auto it = watches_.find(store);
  if (it == watches_.end()) return;
  if (it->second->journal_) writer_->Keep(it->second->journal_, announce);
  watches_.erase(it);
  known_.clear();
}

Journals::Watch* Journals::watchOf(size_t index, buffer::Buffer& b) {
  buffer::Rope* store = b.Rope.get();
  if (index < known_.size()) {
    const Known& known = known_[index];
    if (known.store == store && known.watch && store->Watcher() == known.watch) return known.watch;
  }
  return lookUp(index, b);
}

Journals::Watch* Journals::lookUp(size_t index, buffer::Buffer& b) {
  buffer::Rope* store = b.Rope.get();
  if (store->Watcher() == nullptr) {
    // A new store, perhaps where one that went away used to be.
    forget(store, true);
    auto watch = std::make_unique<Watch>(*this);
    watch->Look(b, index);
    // Changed before it was watched: the journal starts from its text.
    if (buffer::HasUnsavedText(b)) watch->Start(*store, true);
    store->Watch(watch.get());
    watches_.emplace(store, std::move(watch));
  }
  auto it = watches_.find(store);
  if (it == watches_.end()) return nullptr;
  if (known_.size() <= index) known_.resize(index + 1);
  known_[index] = {store, it->second.get()};
  return it->second.get();
}

bool Journals::onlyTyped(const buffer::BufferManager& bm) const {
  const size_t count = bm.Buffers.size();
  // Each buffer in its place, each with a store watched: none went away.
  if (count != known_.size() || count != watches_.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const buffer::Buffer& b = bm.Buffers[i];
    const Known& k = known_[i];
    if (!k.watch || b.Rope.get() != k.store || k.store->Watcher() != k.watch || !k.watch->Quiet(b, i)) return false;
  }
  return true;
}

void Journals::Reconcile(buffer::BufferManager& bm) {
  const uint64_t round = ++round_;
  const bool lookAtSizes = round % kSizeLookEvery == 0;
  if (!lookAtSizes && onlyTyped(bm)) return;
  size_t seen = 0;
  // Nothing here adds or removes buffers.
  const size_t count = bm.Buffers.size();
  for (size_t i = 0; i < count; ++i) {
    buffer::Buffer& b = bm.Buffers[i];
    if (!b.Rope) continue;
    Watch* w = watchOf(i, b);
    if (!w) continue;
    w->seen_ = round;
    ++seen;
    follow(*w, i, b, lookAtSizes);
  }
  // Every store watched was seen: none went away.
  if (seen != watches_.size()) forgetUnseen();
  // Places past the last buffer are known no more.
  if (known_.size() > count) known_.resize(count);
}

void Journals::follow(Watch& w, size_t index, buffer::Buffer& b, bool lookAtSize) {
  // What a journal's header needs is looked at only while none runs.
  if (!w.journal_) {
    w.Look(b, index);
  } else if (!w.StillUnsaved(b)) {
    // Saved: the file is synced; its folder is, before the journal goes.
    writer_->End(w.journal_, b.Path.empty() ? std::string() : folderOf(b.Path));
    w.journal_ = nullptr;
  } else if (lookAtSize &&
             writer_->Size(w.journal_) >
                 kGrowthLimit * std::max<uint64_t>(kSmallestRewrite, static_cast<uint64_t>(b.Rope->Len()))) {
    w.Rewrite(*b.Rope);
  }
}

void Journals::forgetUnseen() {
  std::vector<const buffer::Rope*> gone;
  for (auto& [store, w] : watches_)
    if (w->seen_ != round_) gone.push_back(store);
  for (const buffer::Rope* store : gone) forget(store, true);
}

void Journals::finishAll(buffer::BufferManager& bm, const std::vector<bool>& copied) {
  for (size_t i = 0; i < bm.Buffers.size(); ++i) {
    buffer::Buffer& b = bm.Buffers[i];
    if (!b.Rope) continue;
    auto it = watches_.find(b.Rope.get());
    if (it == watches_.end()) continue;
    b.Rope->Watch(nullptr);
    if (Watch& w = *it->second; w.journal_) {
      if (!buffer::HasUnsavedText(b) || (i < copied.size() && copied[i]))
        writer_->End(w.journal_, b.Path.empty() ? std::string() : folderOf(b.Path));
      else
        writer_->Keep(w.journal_, false);
      w.journal_ = nullptr;
    }
    watches_.erase(it);
    known_.clear();
  }
  std::vector<const buffer::Rope*> gone;
  for (auto& [store, w] : watches_) gone.push_back(store);
  for (const buffer::Rope* store : gone) forget(store, false);
}

void Journals::Quit(buffer::BufferManager& bm) { finishAll(bm, {}); }

void Journals::EndWithCopies(buffer::BufferManager& bm, const std::vector<size_t>& copied) {
  std::vector<bool> done(bm.Buffers.size(), false);
  for (size_t i : copied)
    if (i < done.size()) done[i] = true;
  finishAll(bm, done);
}

void Journals::Flush() { writer_->Flush(); }

std::optional<std::string> Journals::TakeNews() { return writer_->TakeNews(); }

}  // namespace tovra::app
