#include "buffer/cursor.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "buffer/buffer.hpp"
#include "core/threads.hpp"
#include "core/unicode.hpp"

namespace tovra::buffer {

using core::ByteOffset;
using core::LineNumber;
using core::RuneColumn;

namespace {

bool byOffset(const Cursor& a, const Cursor& b) { return a.Offset < b.Offset; }

int64_t wordForward(const Rope& r, int64_t pos) {
  const int64_t len = r.Len();
  while (pos < len) {
    const auto d = runeFrom(r, pos, len);
    if (!isWordRune(d.rune)) break;
    pos += static_cast<int64_t>(d.size);
  }
  while (pos < len) {
    const auto d = runeFrom(r, pos, len);
    if (isWordRune(d.rune)) break;
    pos += static_cast<int64_t>(d.size);
  }
  return pos;
}

// Steps back over runes while the rune just before pos has the wanted kind.
int64_t skipBackWhile(const Rope& r, int64_t pos, bool word) {
  while (pos > 0) {
    const int64_t prev = prevRuneStart(r, pos);
    if (isWordRune(runeFrom(r, prev, pos).rune) != word) break;
    pos = prev;
  }
  return pos;
}

int64_t wordBackward(const Rope& r, int64_t pos) { return skipBackWhile(r, skipBackWhile(r, pos, false), true); }

// Whether each cursor lies past the one before: a million of them read in
// stretches on threads.
bool ascendingApart(const std::vector<Cursor>& seen) {
  return core::ForEachStretch(seen.size(), size_t{1} << 16, 4, 8, [&](size_t from, size_t to) {
    // From the cursor before the stretch, which the first must lie past.
    const auto first = seen.begin() + static_cast<ptrdiff_t>(from == 0 ? 0 : from - 1);
    const auto end = seen.begin() + static_cast<ptrdiff_t>(to);
    return std::adjacent_find(first, end, [](const Cursor& a, const Cursor& b) { return !(a.Offset < b.Offset); }) ==
           end;
  });
}

}  // namespace

uint64_t CursorList::Stamp() {
  if (unchanged_) return stamp_;
  static std::atomic<uint64_t> last{0};
  stamp_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
  unchanged_ = true;
  return stamp_;
}

void DeduplicateAndSort(CursorManager& cm) {
  auto& cursors = cm.Cursors;
  if (cursors.size() < 2) return;
  const ByteOffset primaryOffset = std::as_const(cm).Primary().Offset;  // read only: the list stays unchanged
  // Ascending and apart already, as after most edits: one read, no writes.
  if (ascendingApart(cursors.Vector())) return;
  if (!std::is_sorted(cursors.begin(), cursors.end(), byOffset))
    std::stable_sort(cursors.begin(), cursors.end(), byOffset);
  cursors.erase(std::unique(cursors.begin(), cursors.end(),
                            [](const Cursor& a, const Cursor& b) { return a.Offset == b.Offset; }),
                cursors.end());
  // Offsets are unique now, so the cursor at the primary's offset is the one
  // that matches its offset and goal, or the survivor it merged into.
  const auto it = std::lower_bound(cursors.begin(), cursors.end(), Cursor{primaryOffset, RuneColumn{0}}, byOffset);
  cm.PrimaryIdx = it - cursors.begin();
}

void MoveHoriz(Buffer& b, int64_t direction) {
  ensureRope(b);
  const Rope& r = *b.Rope;
  for (auto& c : b.CM.Cursors) {
    if (direction < 0) c.Offset = ByteOffset{prevRuneStart(r, c.Offset.value())};
    if (direction > 0) c.Offset = ByteOffset{nextRuneEnd(r, c.Offset.value())};
    c.Goal = columnAt(b, c.Offset);
  }
  DeduplicateAndSort(b.CM);
}

void MoveVert(Buffer& b, int64_t direction) {
  ensureRope(b);
  const int64_t lines = LineCount(b);
  for (auto& c : b.CM.Cursors) {
    const LineNumber target = LineCol(b, c.Offset).Line + direction;
    if (target.value() < 0 || target.value() >= lines) continue;
    c.Offset = OffsetForLineCol(b, target, c.Goal);  // which stops at the line's end
  }
  DeduplicateAndSort(b.CM);
}

void MoveWordHoriz(Buffer& b, int64_t direction) {
  ensureRope(b);
  const Rope& r = *b.Rope;
  for (auto& c : b.CM.Cursors) {
    int64_t pos = normalizeOffset(r, c.Offset.value());
    if (direction > 0) pos = wordForward(r, pos);
    if (direction < 0) pos = wordBackward(r, pos);
    c.Offset = ByteOffset{pos};
    c.Goal = columnAt(b, c.Offset);
  }
  DeduplicateAndSort(b.CM);
}

bool isWordRune(core::Rune r) { return r == '_' || core::IsLetter(r) || core::IsDigit(r); }

namespace {

// Whether the column AddCursorVert grew last still stands, for this goal.
bool columnHolds(const Buffer& b, RuneColumn goal) {
  const CursorColumn& column = b.Column;
  return b.CM.Cursors.Unchanged(column.cursors) && column.store == b.Rope.get() &&
         b.Rope->Revision() == column.revision && column.goal == goal;
}

void rememberColumn(Buffer& b, LineNumber firstLine, RuneColumn goal) {
  b.Column = CursorColumn{{firstLine, goal}, b.CM.Cursors.Stamp(), b.Rope.get(), b.Rope->Revision()};
}

}  // namespace

std::optional<CursorColumn> heldColumn(const Buffer& b) {
  if (!b.Rope || !columnHolds(b, b.CM.Primary().Goal)) return std::nullopt;
  return b.Column;
}

void keepColumn(Buffer& b, const ColumnPlace& column, int64_t shift) {
  const RuneColumn goal = std::as_const(b.CM).Primary().Goal;
  if (goal == column.goal + shift) rememberColumn(b, column.firstLine, goal);
}

void restoreColumn(Buffer& b, const std::optional<ColumnPlace>& column) {
  if (column) rememberColumn(b, column->firstLine, column->goal);
}

void AddCursorVert(Buffer& b, int64_t direction) {
  ensureRope(b);
  const CursorList& cursors = std::as_const(b.CM).Cursors;
  const RuneColumn goal = std::as_const(b.CM).Primary().Goal;
  const int64_t lines = LineCount(b);
  const bool oneLine = direction == 1 || direction == -1;
  // Cursors that stand in a column at the goal: every new cursor but the
  // one past an end falls on an existing cursor, so only that one is made.
  if (oneLine && columnHolds(b, goal)) {
    LineNumber first = b.Column.firstLine;
    const LineNumber target = direction > 0 ? first + static_cast<int64_t>(cursors.size()) : first - 1;
    if (target.value() >= 0 && target.value() < lines) {
      const Cursor fresh{OffsetForLineCol(b, target, goal), goal};
      if (direction > 0) {
        b.CM.Cursors.push_back(fresh);
      } else {
        b.CM.Cursors.insert(cursors.begin(), fresh);
        ++b.CM.PrimaryIdx;
        first = target;
      }
    }
    rememberColumn(b, first, goal);
    return;
  }
  const size_t existing = cursors.size();
  std::vector<Cursor> added;
  added.reserve(existing);
  // Whether the cursors end up a column: each one's new cursor falls on its
  // neighbour in the direction of the step, and the cursor at the far end
  // sits at the goal itself.
  bool column = oneLine && existing > 0;
  LineNumber firstLine{0}, lastLine{0};
  for (size_t i = 0; i < existing; ++i) {
    const LineNumber line = LineCol(b, cursors[i].Offset).Line;
    if (i == 0) firstLine = line;
    lastLine = line;
    const LineNumber target = line + direction;
    const bool inside = target.value() >= 0 && target.value() < lines;
    if (inside) added.push_back(Cursor{OffsetForLineCol(b, target, goal), goal});
    const bool outerEnd = direction > 0 ? i + 1 == existing : i == 0;
    if (column && !outerEnd) {
      const size_t neighbour = direction > 0 ? i + 1 : i - 1;
      column = inside && added.back().Offset == cursors[neighbour].Offset;
    }
    if (direction < 0 && i == 0 && inside) firstLine = target;
  }
  if (column) {
    const size_t far = direction > 0 ? 0 : existing - 1;
    column = cursors[far].Offset == OffsetForLineCol(b, direction > 0 ? firstLine : lastLine, goal);
  }
  for (const Cursor& c : added) b.CM.Cursors.push_back(c);
  // The sort is stable and the primary comes before every new cursor, so a
  // new cursor landing on it merges into it.
  DeduplicateAndSort(b.CM);
  if (column) rememberColumn(b, firstLine, goal);
}

void ClearCursors(Buffer& b) {
  const Cursor primary = b.CM.Primary();
  b.CM.Cursors.assign(1, primary);
  b.CM.PrimaryIdx = 0;
}

void ScrollToShow(Buffer& b, LineNumber lineNumber, int64_t maxHeight) {
  if (maxHeight <= 0) return;
  // TopLine is a plain number: the record keeps the field as it is written out.
  const int64_t line = lineNumber.value();
  if (line < b.TopLine) {
    b.TopLine = line;
  } else if (line >= b.TopLine + maxHeight) {
    b.TopLine = line - maxHeight + 1;
  }
  if (b.TopLine < 0) b.TopLine = 0;
}

}  // namespace tovra::buffer
