#include "buffer/edit.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <utility>

#include "buffer/buffer.hpp"
#include "buffer/plan.hpp"
#include "buffer/step.hpp"
#include "core/reserve.hpp"
#include "core/threads.hpp"

namespace tovra::buffer {

namespace {

// Removes `deleted.size()` bytes at offset, then inserts `inserted` there
// (the line index reads the same store, so it follows). Ranges are clamped to the text so that a
// history replayed over a text it does not match cannot reach outside it.
void applyChange(Buffer& b, int64_t offset, std::string_view deleted, std::string_view inserted) {
  ensureRope(b);
  Rope& r = *b.Rope;
  if (!deleted.empty()) {
    const int64_t start = std::clamp<int64_t>(offset, 0, r.Len());
    const int64_t end = std::min(r.Len(), start + static_cast<int64_t>(deleted.size()));
    r.Remove(start, end);
  }
  if (!inserted.empty()) {
    const int64_t pos = std::clamp<int64_t>(offset, 0, r.Len());
    r.Insert(pos, inserted);
  }
}

// Bytes an edit brings together may form a valid sequence around a cursor:
// such a cursor moves to the start of it, so that every cursor stays at a
// character boundary. Returns whether one moved.
bool settleCursors(Buffer& b) {
  bool moved = false;
  for (auto& c : b.CM.Cursors) {
    const core::ByteOffset at{normalizeOffset(*b.Rope, c.Offset.value())};
    if (at == c.Offset) continue;
    c.Offset = at;
    c.Goal = columnAt(b, at);
    moved = true;
  }
  return moved;
}

// The cursors a step kept, written over the list as it is, whose room
// serves again.
void setCursors(Buffer& b, const PackedCursors& cursors, int64_t primary) {
  cursors.UnpackInto(b.CM.Cursors);
  b.CM.PrimaryIdx = primary;
  NotePacked(b, cursors);
}

// For many edits that each insert the same bytes and remove none, a typed
// key's: the places of the changes all alike (Rope::ReplaceAlike) that
// make them, each taking out (backward) or putting in (forward) the bytes.
// Each place depends only on its edit's place in the list, so the list is
// read in stretches on threads. None when they do not run left to right
// apart inside the text.
std::optional<Starts> sameInsertionsAsStarts(const EditList& edits, bool backward, int64_t length) {
  const auto n = static_cast<int64_t>(edits.SharedInsertion().size());
  const size_t count = edits.size();
  Starts starts;
  starts.resize(count);
  int64_t* const out = starts.data();
  constexpr size_t kStretch = size_t{1} << 15;
  const bool apart = core::ForEachStretch(count, kStretch, 1, 8, [&](size_t from, size_t to) {
    // From the edit before the stretch, whose end the first must not precede.
    size_t i = from == 0 ? 0 : from - 1;
    int64_t end = 0;  // where the edit before left its inserted bytes
    bool ok = true;
    edits.ForEachOffset(i, to - i, [&](int64_t offset) {
      ok = ok && offset >= end;
      end = offset + n;
      // Forward, the insertions before it moved it by i of them.
      if (i >= from) out[i] = backward ? offset : offset - static_cast<int64_t>(i) * n;
      ++i;
    });
    return ok;
  });
  if (!apart || (count > 0 && starts.back() + (backward ? n : 0) > length)) return std::nullopt;
  return starts;
}

// The edits of one step as the changes of one ReplaceEach: in the text
// before the step (forward), or inverted and from the last to the first in
// the text after it (backward). None when they do not run left to right
// apart inside the text; they are then made one at a time.
std::optional<Changes> asOnePass(const EditList& edits, bool backward, int64_t length) {
  Changes changes = UnwrittenChanges(edits.size());
  size_t made = 0;
  int64_t shift = 0;  // how far the edits so far moved what follows them
  int64_t end = 0;    // where the edit before left its inserted bytes
  bool apart = true;
  edits.ForEach([&](const EditView& e) {
    const auto deleted = static_cast<int64_t>(e.Deleted.size()), inserted = static_cast<int64_t>(e.Inserted.size());
    apart = apart && e.Offset >= end;
    if (!apart) return;
    if (backward)
      changes[made++] = {e.Offset, e.Offset + inserted, e.Deleted};
    else
      changes[made++] = {e.Offset - shift, e.Offset - shift + deleted, e.Inserted};
    end = e.Offset + inserted;
    shift += inserted - deleted;
  });
  if (!apart || (made > 0 && changes[made - 1].end > length)) return std::nullopt;
  changes.resize(made);
  return changes;
}

// Makes a step's edits, forward or inverted from the last to the first: in
// one pass over the store where they allow it.
void applyStep(Buffer& b, const EditList& step, bool backward) {
  ensureRope(b);
  if (step.size() >= (size_t{1} << 12) && step.OnlyInsertsTheSame()) {
    if (const auto starts = sameInsertionsAsStarts(step, backward, b.Rope->Len())) {
      const std::string_view bytes = step.SharedInsertion();
      b.Rope->ReplaceAlike(*starts, backward ? static_cast<int64_t>(bytes.size()) : 0, backward ? "" : bytes, {});
      return;
    }
  } else if (step.size() > 1) {
    if (auto changes = asOnePass(step, backward, b.Rope->Len())) {
      b.Rope->ReplaceEach(*changes);
      return;
    }
  }
  const std::vector<EditView> edits = step.Views();
  if (backward) {
    for (auto e = edits.rbegin(); e != edits.rend(); ++e) applyChange(b, e->Offset, e->Inserted, e->Deleted);
  } else {
    for (const EditView& e : edits) applyChange(b, e.Offset, e.Deleted, e.Inserted);
  }
}

// Text that, put in at a cursor, moves it along its line by its runes and
// leaves every other character of the line as it was.
bool staysOnTheLine(std::string_view text) {
  return text.find('\n') == std::string_view::npos && core::IsValidUtf8(text);
}

// A single byte, as most keys type, shared from a table that lives as long
// as the program: making it allocates nothing, and its copies count no
// references.
std::shared_ptr<const std::string> singleByte(unsigned char c) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> bytes;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::string(1, static_cast<char>(i));
    return bytes;
  }();
  return std::shared_ptr<const std::string>(std::shared_ptr<const std::string>(), &table[c]);
}

}  // namespace

Bytes::Bytes(std::string_view s) {
  if (s.size() == 1)
    data_ = singleByte(static_cast<unsigned char>(s[0]));
  else if (!s.empty())
    data_ = std::make_shared<const std::string>(s);
}

Bytes::Bytes(std::string s) {
  if (s.size() == 1)
    data_ = singleByte(static_cast<unsigned char>(s[0]));
  else if (!s.empty())
    data_ = std::make_shared<const std::string>(std::move(s));
}

void apply(Buffer& b, const Edit& e) { applyChange(b, e.Offset, e.Deleted, e.Inserted); }

EditList::EditList(const std::vector<Edit>& edits) {
  for (const Edit& e : edits) push_back(e);
}

EditList& EditList::operator=(const EditList& other) {
  if (this == &other) return *this;
  size_ = other.size_;
  firstOffset_ = other.firstOffset_;
  firstDeleted_ = other.firstDeleted_;
  shared_ = other.shared_;
  allShared_ = other.allShared_;
  rest_ = other.rest_ ? std::make_unique<Rest>(*other.rest_) : nullptr;
  return *this;
}

EditList& EditList::operator=(EditList&& other) noexcept {
  if (this == &other) return *this;
  size_ = std::exchange(other.size_, 0);
  firstOffset_ = std::exchange(other.firstOffset_, 0);
  firstDeleted_ = std::move(other.firstDeleted_);
  shared_ = std::move(other.shared_);
  allShared_ = std::exchange(other.allShared_, true);
  rest_ = std::move(other.rest_);
  return *this;
}

void EditList::add(const EditView& e, const Bytes* deleted, const Bytes* inserted) {
  if (empty()) {
    firstOffset_ = e.Offset;
    firstDeleted_ = deleted ? *deleted : Bytes(e.Deleted);
    shared_ = inserted ? *inserted : Bytes(e.Inserted);
    size_ = 1;
    return;
  }
  Rest& rest = more();
  rest.deleted.append(e.Deleted);
  if (allShared_ && e.Inserted != shared_.View()) {
    // From here on each edit keeps its own inserted bytes.
    allShared_ = false;
    for (std::size_t i = 0; i < size_; ++i) {
      rest.inserted.append(shared_.View());
      rest.insertedLengths.push_back(shared_.Len());
    }
    shared_ = Bytes();
  }
  rest.offsets.push_back(e.Offset);
  rest.deletedLengths.push_back(static_cast<int64_t>(e.Deleted.size()));
  if (!allShared_) {
    rest.insertedLengths.push_back(static_cast<int64_t>(e.Inserted.size()));
    rest.inserted.append(e.Inserted);
  }
  ++size_;
}

void EditList::Shrink() {
  if (!rest_) return;
  rest_->offsets.Shrink();
  rest_->deletedLengths.Shrink();
  rest_->insertedLengths.Shrink();
  rest_->deleted.shrink_to_fit();
  rest_->inserted.shrink_to_fit();
}

std::vector<EditView> EditList::Views() const {
  std::vector<EditView> out;
  out.reserve(size_);
  ForEach([&](const EditView& e) { out.push_back(e); });
  return out;
}

EditList EditList::SameInsertionAt(const PackedCursors& cursors, const Bytes& inserted) {
  EditList out;
  const PackedInts* offsets = cursors.Offsets();
  if (!offsets) {
    for (const Cursor& c : cursors.Unpack()) out.push_back(Edit{c.Offset.value(), Bytes(), inserted});
    return out;
  }
  const int64_t n = inserted.Len();
  out.firstOffset_ = PackedInts::Reader(*offsets).Next();
  out.shared_ = inserted;
  out.size_ = offsets->size();
  Rest& rest = out.more();
  // The i-th edit, from the second on, lands i insertions past its cursor.
  rest.offsets = offsets->Shifted(1, n, n);
  rest.deletedLengths.PushRepeated(0, out.size_ - 1);
  return out;
}

std::vector<Edit> EditList::Unpack() const {
  const std::vector<EditView> views = Views();
  return std::vector<Edit>(views.begin(), views.end());
}

Edit Invert(const Edit& e) { return Edit{e.Offset, e.Inserted, e.Deleted}; }

std::vector<Cursor> cloneCursors(const std::vector<Cursor>& cursors) { return cursors; }

void push(UndoStack& history, BufferTransformation step) { pushEmpty(history) = std::move(step); }

BufferTransformation& pushEmpty(UndoStack& history) {
  BufferTransformation& step = history.done.emplace_back();
  history.undone.clear();
  return step;
}

namespace {

// What an edit keeps and builds besides the store's leaves: per cursor and
// per edit, its places in the lists a step makes (changes, edits, goals,
// the cursors before and after), with room for each list to have doubled;
// per step, the step itself and its share of the history's blocks.
constexpr int64_t kPerCursor = 256;
constexpr int64_t kPerStep = int64_t{16} << 10;

int64_t historyGrowth(const Buffer& b) {
  return kPerStep + static_cast<int64_t>(b.History.done.size() + b.History.undone.size()) * 2;
}

}  // namespace

int64_t memoryForEdits(const Buffer& b, int64_t edits, int64_t inserted, int64_t kept) {
  using core::AddSizes, core::MultiplySizes;
  const int64_t store = b.Rope ? b.Rope->MemoryForChange(edits, inserted) : Rope().MemoryForChange(edits, inserted);
  const int64_t lists = MultiplySizes(AddSizes(edits, static_cast<int64_t>(b.CM.Cursors.size())), kPerCursor);
  return AddSizes(AddSizes(store, kept), AddSizes(lists, historyGrowth(b)));
}

int64_t memoryForStep(const Buffer& b, const BufferTransformation& step, bool backward) {
  const auto edits = static_cast<int64_t>(step.Edits.size());
  const auto cursors = static_cast<int64_t>(std::max(step.CursorsBefore.size(), step.CursorsAfter.size()));
  const int64_t inserted = backward ? step.Edits.DeletedBytes() : step.Edits.InsertedBytes();
  return memoryForEdits(b, edits + cursors, inserted, 0);
}

int64_t memoryForInsert(const Buffer& b, int64_t bytes) {
  const auto cursors = static_cast<int64_t>(b.CM.Cursors.size());
  return memoryForEdits(b, cursors, core::MultiplySizes(bytes, cursors), bytes);
}

namespace {

// Valid text typed at a single cursor, most of what is typed: the one edit
// and its step are made directly, as the loop below and NoteColumns would
// make them for one cursor. The cursor list changes, so no column holds
// after the step.
void typeAtOneCursor(Buffer& b, std::string_view text, const std::optional<CursorColumn>& column) {
  Rope& r = *b.Rope;
  Cursor& c = b.CM.Cursors[0];
  const Cursor before = c;
  const int64_t pos = std::clamp<int64_t>(c.Offset.value(), 0, r.Len());
  r.Insert(pos, text);
  c.Offset = core::ByteOffset{pos + static_cast<int64_t>(text.size())};
  c.Goal = columnAt(b, c.Offset);
  BufferTransformation& step = pushEmpty(b.History);
  step.Edits.MakeInsertion(pos, Bytes(text));
  step.CursorsBefore = PackedCursors(before);
  step.PrimaryBefore = b.CM.PrimaryIdx;
  step.CursorsAfter = PackedCursors(c);
  step.PrimaryAfter = b.CM.PrimaryIdx;
  if (column) step.ColumnBefore = ColumnPlace(*column);
}

void insertText(Buffer& b, std::string_view text, const std::optional<CursorColumn>& column) {
  DeduplicateAndSort(b.CM);
  StepBuilder step(b);
  const Bytes bytes(text);
  const int64_t n = bytes.Len();
  if (n > 0 && b.CM.Cursors.size() > 1 && TypesInOnePass(b)) {
    EditPlan plan = PlanTyping(b, step.Before(), bytes, bytes.View());
    bool goalsMoved = false;
    if (ApplyPlan(b, plan, &goalsMoved)) {
      DeduplicateAndSort(b.CM);
      step.Record(b, std::move(plan.edits));
    } else {
      // Unless bytes joined around a cursor, the cursors after are those
      // before moved evenly, each by one insertion more than the one before.
      // When every goal moved by as much as the text's runes, so did the
      // packed goals.
      PackedCursors after = goalsMoved && step.Before().Offsets()
                                ? PackedCursors(step.Before(), n, n, plan.goalShift)
                                : PackedCursors(b.CM.Cursors.Vector(), step.Before(), n, n);
      NotePacked(b, after);
      step.Record(b, std::move(plan.edits), std::move(after), b.CM.PrimaryIdx);
    }
    if (column && staysOnTheLine(text)) keepColumn(b, *column, static_cast<int64_t>(core::CountRunes(text)));
    return;
  }
  // Each cursor in turn, in the text the one before left.
  std::vector<Edit> edits;
  // An empty text changes nothing, so it records no step either (and keeps
  // the redo list); the cursors are still clamped and their goals set.
  if (n > 0) edits.reserve(b.CM.Cursors.size());
  int64_t delta = 0;
  for (auto& c : b.CM.Cursors) {
    const int64_t pos = std::clamp<int64_t>(c.Offset.value() + delta, 0, b.Rope->Len());
    if (n > 0) {
      edits.push_back(Edit{pos, Bytes(), bytes});
      apply(b, edits.back());
    }
    c.Offset = core::ByteOffset{pos + n};
    c.Goal = columnAt(b, c.Offset);
    delta += n;
  }
  // Valid text inserted at a cursor leaves it at a boundary and joins no
  // bytes around it into a character; other bytes (a clipboard's, a
  // script's) can, and an empty text leaves the cursors where they were.
  if ((n == 0 || !core::IsValidUtf8(bytes.View())) && settleCursors(b)) DeduplicateAndSort(b.CM);
  step.Record(b, std::move(edits));
}

void deleteBefore(Buffer& b, const std::optional<CursorColumn>& column) {
  const int64_t lines = LineCount(b);
  DeduplicateAndSort(b.CM);
  StepBuilder step(b);
  if (b.CM.Cursors.size() > 1) {
    if (std::optional<EditPlan> plan = PlanBackspace(b)) {
      // `settled`: a cursor moved to the start of a character the removal
      // joined around it.
      const bool settled = ApplyPlan(b, *plan);
      DeduplicateAndSort(b.CM);
      step.Record(b, std::move(plan->edits));
      // Each cursor took back one character of its own line: none a line
      // break (the lines would be fewer), and none was left inside a
      // character joined around it. A cursor at the text's start takes
      // nothing: it stood in the column on an empty line, where it stays in
      // it, or at goal 0, where the cursors below it took line breaks.
      if (column && !settled && LineCount(b) == lines) keepColumn(b, *column, -1);
      return;
    }
  }
  // Each cursor in turn, in the text the one before left.
  const Rope& r = *b.Rope;
  std::vector<Edit> edits;
  int64_t delta = 0;
  int64_t previous = 0;  // where the cursor before this one ended
  for (auto& c : b.CM.Cursors) {
    const int64_t pos = c.Offset.value() + delta;
    if (pos <= 0) {
      c.Offset = core::ByteOffset{0};
      continue;
    }
    const int64_t end = std::min(pos, r.Len());
    // The character before the cursor is read from the bytes after the
    // cursor before it, so that it is the one it was before this step: the
    // deletion there may have brought bytes together into a character that
    // reaches back across that cursor.
    const int64_t lowest = previous < end ? previous : 0;
    const auto last = core::DecodeLastRune(r.Read(std::max(lowest, end - core::MaxRuneBytes), end));
    const int64_t start = std::max<int64_t>(0, end - std::max<int64_t>(1, static_cast<int64_t>(last.size)));
    // Only a cursor past the end of an empty text has nothing before it.
    if (start < end) {
      edits.push_back(Edit{start, Bytes(r.Read(start, end)), Bytes()});
      apply(b, edits.back());
    }
    c.Offset = core::ByteOffset{start};
    c.Goal = columnAt(b, c.Offset);
    delta -= end - start;
    previous = start;
  }
  settleCursors(b);
  DeduplicateAndSort(b.CM);
  step.Record(b, std::move(edits));
}

}  // namespace

void Insert(Buffer& b, std::string_view text) {
  ensureRope(b);
  const core::MemoryReserve room(memoryForInsert(b, static_cast<int64_t>(text.size())));
  // Before anything touches the cursors: a column is sorted and apart already.
  const std::optional<CursorColumn> column = heldColumn(b);
  if (b.CM.Cursors.size() == 1 && !text.empty() && core::IsValidUtf8(text)) {
    typeAtOneCursor(b, text, column);
    return;
  }
  const size_t steps = b.History.done.size();
  insertText(b, text, column);
  NoteColumns(b, steps, column);
}

void Delete(Buffer& b) {
  ensureRope(b);
  // Each edit keeps the character it removed, in a string of its own.
  const auto cursors = static_cast<int64_t>(b.CM.Cursors.size());
  const core::MemoryReserve room(memoryForEdits(b, cursors, 0, core::MultiplySizes(cursors, 128)));
  const std::optional<CursorColumn> column = heldColumn(b);
  const size_t steps = b.History.done.size();
  deleteBefore(b, column);
  NoteColumns(b, steps, column);
}

void DeleteLine(Buffer& b) {
  ensureRope(b);
  DeduplicateAndSort(b.CM);
  const Rope& r = *b.Rope;
  if (r.Len() == 0 || b.CM.Cursors.empty()) return;
  // The step keeps the line, which is read out whole.
  const core::LineNumber primaryLine = LineCol(b, b.CM.Primary().Offset).Line;
  const int64_t lineBytes = OffsetForLine(b, primaryLine + 1).value() - OffsetForLine(b, primaryLine).value();
  const core::MemoryReserve room(memoryForEdits(b, 1, 0, 2 * lineBytes + 1));
  RemoveLines(b, 1);
}

void Clear(Buffer& b) {
  ensureRope(b);
  const core::MemoryReserve room(memoryForEdits(b, 1, 0, b.Rope->Len()));
  StepBuilder step(b);
  b.CM.Cursors.assign(1, Cursor{});
  b.CM.PrimaryIdx = 0;
  if (b.Rope->Len() == 0) return;
  std::vector<Edit> edits{Edit{0, Bytes(b.Rope->String()), Bytes()}};
  apply(b, edits.back());
  step.Record(b, std::move(edits));
}

bool Undo(Buffer& b) {
  auto& h = b.History;
  if (h.done.empty()) return false;
  const core::MemoryReserve room(memoryForStep(b, h.done.back(), true));
  BufferTransformation step = std::move(h.done.back());
  h.done.pop_back();
  applyStep(b, step.Edits, true);
  setCursors(b, step.CursorsBefore, step.PrimaryBefore);
  restoreColumn(b, step.ColumnBefore);
  h.undone.push_back(std::move(step));
  return true;
}

bool Redo(Buffer& b) {
  auto& h = b.History;
  if (h.undone.empty()) return false;
  const core::MemoryReserve room(memoryForStep(b, h.undone.back(), false));
  BufferTransformation step = std::move(h.undone.back());
  h.undone.pop_back();
  applyStep(b, step.Edits, false);
  setCursors(b, step.CursorsAfter, step.PrimaryAfter);
  restoreColumn(b, step.ColumnAfter);
  h.done.push_back(std::move(step));
  return true;
}

}  // namespace tovra::buffer
