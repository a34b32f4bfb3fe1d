#pragma once
// Edits at the cursors of a buffer, and the undo history: every call that
// changes the text is one undoable step.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/cursor.hpp"
#include "buffer/packed.hpp"
#include "core/segmented.hpp"

namespace tovra::buffer {

struct Buffer;

// Bytes an edit owns. They never change once made, so copies share one
// buffer (the edits of one Insert step all use the same copy of the text).
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::string_view s);  // copies
  Bytes(const char* s) : Bytes(std::string_view(s)) {}
  Bytes(std::string s);

  std::string_view View() const { return data_ ? std::string_view(*data_) : std::string_view(); }
  operator std::string_view() const { return View(); }
  int64_t Len() const { return static_cast<int64_t>(View().size()); }
  bool Empty() const { return View().empty(); }

  friend bool operator==(const Bytes& a, const Bytes& b) { return a.View() == b.View(); }

 private:
  std::shared_ptr<const std::string> data_;
};

// One primitive change: Deleted removed at Offset, then Inserted inserted
// there. Offset is in the text as it is when this edit applies.
struct Edit {
  int64_t Offset = 0;
  Bytes Deleted;
  Bytes Inserted;

  friend bool operator==(const Edit&, const Edit&) = default;
};

// An edit as its step holds it: views of the step's bytes.
struct EditView {
  int64_t Offset = 0;
  std::string_view Deleted;
  std::string_view Inserted;

  operator Edit() const { return Edit{Offset, Bytes(Deleted), Bytes(Inserted)}; }
  friend bool operator==(const EditView&, const EditView&) = default;
};

// The edits of one step, compactly: offsets and lengths packed, the deleted
// bytes in one string, and the inserted text once while every edit inserts
// the same (as a key typed at many cursors does).
class EditList {
 public:
  EditList() = default;
  EditList(const std::vector<Edit>& edits);
  EditList(std::initializer_list<Edit> edits) : EditList(std::vector<Edit>(edits)) {}
  EditList(const EditList& other) { *this = other; }
  EditList& operator=(const EditList& other);
  // A list moved from is left empty.
  EditList(EditList&& other) noexcept { *this = std::move(other); }
  EditList& operator=(EditList&& other) noexcept;

  void push_back(const EditView& e) { add(e, nullptr, nullptr); }
  // Makes an empty list the one edit that removes nothing and puts
  // `inserted` in at `offset`, as a key typed at one cursor makes it.
  void MakeInsertion(int64_t offset, Bytes inserted) {
    firstOffset_ = offset;
    shared_ = std::move(inserted);
    size_ = 1;
  }
  // Shares the edit's bytes where it can instead of copying them.
  void push_back(const Edit& e) {
    add(EditView{e.Offset, e.Deleted.View(), e.Inserted.View()}, &e.Deleted, &e.Inserted);
  }
  // Another edit that deletes nothing and inserts the bytes that every edit
  // so far inserted (there must be one), as a key typed at many cursors
  // makes them: the bytes are not compared again.
  void PushSameInsertion(int64_t offset) {
    Rest& rest = more();
    rest.offsets.push_back(offset);
    rest.deletedLengths.push_back(0);
    ++size_;
  }
  // The edits of `inserted` put in at each of several cursors, in order:
  // the i-th at the i-th cursor's offset moved by the i insertions before
  // it. The offsets share the cursors' packed bytes.
  static EditList SameInsertionAt(const PackedCursors& cursors, const Bytes& inserted);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes the edits remove, and insert, altogether.
  int64_t DeletedBytes() const {
    return firstDeleted_.Len() + (rest_ ? static_cast<int64_t>(rest_->deleted.size()) : 0);
  }
  int64_t InsertedBytes() const {
    return allShared_ ? shared_.Len() * static_cast<int64_t>(size_) : static_cast<int64_t>(rest_->inserted.size());
  }
  // Whether every edit inserts the same bytes (SharedInsertion) and
  // removes none, as those of a typed key do.
  bool OnlyInsertsTheSame() const { return allShared_ && DeletedBytes() == 0; }
  std::string_view SharedInsertion() const { return shared_.View(); }
  // Calls visit(offset) for `count` edits from the `from`-th on; a stretch
  // of a long list is read without the edits before it.
  template <class Visit>
  void ForEachOffset(std::size_t from, std::size_t count, Visit&& visit) const;
  // Gives back the room the lists grew into beyond what they hold.
  void Shrink();

  std::vector<EditView> Views() const;  // valid while the list lives
  // Calls visit(EditView) for each edit in order, the views valid while the
  // list lives.
  template <class Visit>
  void ForEach(Visit&& visit) const;
  std::vector<Edit> Unpack() const;

  friend bool operator==(const EditList& a, const EditList& b) { return a.Views() == b.Views(); }
  friend bool operator==(const EditList& a, const std::vector<Edit>& b) { return a.Unpack() == b; }

 private:
  // The edits after the first, made with the second: most steps hold one
  // edit, which the lists would take many times the room of.
  struct Rest {
    PackedInts offsets, deletedLengths;
    PackedInts insertedLengths;     // of every edit, the first too, once !allShared_
    std::string deleted, inserted;  // their bytes joined; inserted the first's too, once !allShared_
  };
  Rest& more() {
    if (!rest_) rest_ = std::make_unique<Rest>();
    return *rest_;
  }
  // deleted and inserted, when given, hold e's bytes to share: only the
  // first edit keeps its own, the bytes of the others are joined into one
  // string each.
  void add(const EditView& e, const Bytes* deleted, const Bytes* inserted);

  std::size_t size_ = 0;
  int64_t firstOffset_ = 0;
  Bytes firstDeleted_;  // the first edit's deleted bytes
  Bytes shared_;        // what every edit inserts, while allShared_
  bool allShared_ = true;
  std::unique_ptr<Rest> rest_;
};

template <class Visit>
void EditList::ForEach(Visit&& visit) const {
  if (size_ == 0) return;
  if (!rest_) {
    visit(EditView{firstOffset_, firstDeleted_.View(), shared_.View()});
    return;
  }
  const std::string_view deletedBytes(rest_->deleted), insertedBytes(rest_->inserted);
  PackedInts::Reader offsets(rest_->offsets), deleted(rest_->deletedLengths);
  std::optional<PackedInts::Reader> inserted;
  std::size_t d = 0, in = 0;
  std::string_view firstInserted = shared_.View();
  if (!allShared_) {
    // Once not shared, the first edit's inserted bytes lead the joined ones.
    inserted.emplace(rest_->insertedLengths);
    in = static_cast<std::size_t>(inserted->Next());
    firstInserted = insertedBytes.substr(0, in);
  }
  visit(EditView{firstOffset_, firstDeleted_.View(), firstInserted});
  for (std::size_t i = 1; i < size_; ++i) {
    EditView e{offsets.Next(), {}, shared_.View()};
    const auto dl = static_cast<std::size_t>(deleted.Next());
    e.Deleted = deletedBytes.substr(d, dl);
    d += dl;
    if (inserted) {
      const auto il = static_cast<std::size_t>(inserted->Next());
      e.Inserted = insertedBytes.substr(in, il);
      in += il;
    }
    visit(e);
  }
}

template <class Visit>
void EditList::ForEachOffset(std::size_t from, std::size_t count, Visit&& visit) const {
  if (count == 0) return;
  if (from == 0) {
    visit(firstOffset_);
    ++from;
    --count;
  }
  if (count == 0) return;
  PackedInts::Reader offsets(rest_->offsets);
  offsets.Skip(from - 1);
  for (; count > 0; --count) visit(offsets.Next());
}

// One undoable step: its edits in the order applied and the cursors around
// it, each list kept packed (a single edit or cursor as it is).
struct BufferTransformation {
  EditList Edits;
  PackedCursors CursorsBefore;
  int64_t PrimaryBefore = 0;
  PackedCursors CursorsAfter;
  int64_t PrimaryAfter = 0;
  // Where the cursors stood in the column AddCursorVert grows, before and
  // after the step, when that was known: undo and redo bring back the text
  // and the cursors together, so the column with them.
  std::optional<ColumnPlace> ColumnBefore, ColumnAfter;
};

// The steps are kept in blocks, so that a long history never moves them all
// at once as it grows.
using UndoSteps = core::Segmented<BufferTransformation>;

struct UndoStack {
  UndoSteps done;    // oldest first; last undone first
  UndoSteps undone;  // in the order undone; last redone first
};

// Every edit below, and every counted one (repeat.hpp), is made whole or not
// at all: the memory it can take is set aside first (core::MemoryReserve),
// and when it is not there the edit throws std::bad_alloc before it changes
// the text, the cursors or the history.

// Inserts the text at every cursor.
void Insert(Buffer& b, std::string_view text);
// Removes the rune before every cursor (a backspace).
void Delete(Buffer& b);
// Removes the line of the primary cursor.
void DeleteLine(Buffer& b);
// Removes the whole text and leaves one cursor at 0.
void Clear(Buffer& b);
// Undoes the last step; false when there is none.
bool Undo(Buffer& b);
// Redoes the last undone step; false when there is none.
bool Redo(Buffer& b);

// The steps inside the operations.
void apply(Buffer& b, const Edit& e);  // removal first, then insertion
Edit Invert(const Edit& e);
std::vector<Cursor> cloneCursors(const std::vector<Cursor>& cursors);
void push(UndoStack& history, BufferTransformation step);  // to done; empties undone
// The same for a step filled in place: an empty one pushed, to fill.
BufferTransformation& pushEmpty(UndoStack& history);

// The most memory the edits take while they are made: `edits` changes at
// the buffer's cursors putting `inserted` bytes in altogether, the step
// keeping `kept` bytes of its own; or undoing (redoing) a step.
int64_t memoryForEdits(const Buffer& b, int64_t edits, int64_t inserted, int64_t kept);
int64_t memoryForStep(const Buffer& b, const BufferTransformation& step, bool backward);
int64_t memoryForInsert(const Buffer& b, int64_t bytes);

}  // namespace tovra::buffer
