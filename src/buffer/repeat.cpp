#include "buffer/repeat.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "buffer/plan.hpp"
#include "buffer/step.hpp"
#include "core/reserve.hpp"
#include "core/utf8.hpp"

namespace tovra::buffer {

namespace {

bool isAscii(unsigned char byte) { return byte < 0x80; }

// How many ASCII bytes follow `from`, counting at most `limit`.
int64_t asciiRunForward(const Rope& r, int64_t from, int64_t limit) {
  int64_t run = 0;
  const int64_t end = from + std::min(limit, r.Len() - from);
  r.ForEachChunk(from, end, [&](std::string_view piece) {
    for (unsigned char byte : piece) {
      if (!isAscii(byte)) return false;
      ++run;
    }
    return true;
  });
  return run;
}

// How many ASCII bytes precede `to`, counting at most `limit`.
int64_t asciiRunBackward(const Rope& r, int64_t to, int64_t limit) {
  int64_t run = 0;
  const int64_t start = to - std::min(limit, to);
  r.ForEachChunkBackward(start, to, [&](std::string_view piece) {
    for (auto it = piece.rbegin(); it != piece.rend(); ++it) {
      if (!isAscii(static_cast<unsigned char>(*it))) return false;
      ++run;
    }
    return true;
  });
  return run;
}

// Where `times` single rune steps take an offset. From an ASCII byte a step
// is one byte, so a run of them is crossed at once; anything else takes the
// single step, and a step that stays put ends the walk.
int64_t stepRunes(const Rope& r, int64_t pos, int64_t direction, int64_t times) {
  const int64_t len = r.Len();
  while (times > 0) {
    int64_t run = 0;
    if (direction > 0 && pos >= 0 && pos < len && isAscii(r.ByteAt(pos))) {
      run = asciiRunForward(r, pos, times);
      pos += run;
    } else if (direction < 0 && pos > 0 && pos <= len && isAscii(r.ByteAt(pos - 1)) &&
               (pos == len || !core::IsContinuationByte(r.ByteAt(pos)))) {
      run = asciiRunBackward(r, pos, times);
      pos -= run;
    }
    if (run > 0) {
      times -= run;
      continue;
    }
    const int64_t next = direction > 0 ? nextRuneEnd(r, pos) : prevRuneStart(r, pos);
    --times;
    if (next == pos) break;
    pos = next;
  }
  return pos;
}

bool sameCursors(const CursorManager& a, const CursorManager& b) {
  return a.PrimaryIdx == b.PrimaryIdx && a.Cursors == b.Cursors;
}

// Calls `step` up to `times` times, ending once a call leaves the cursors as
// they were: a motion depends on the cursors and the text alone, so every
// later call would leave them too.
template <class Step>
void repeatUntilStill(Buffer& b, int64_t times, Step step) {
  for (int64_t i = 0; i < times; ++i) {
    const CursorManager before = b.CM;
    step();
    if (sameCursors(before, b.CM)) return;
  }
}

// The cursors' lines when they are strictly ascending, cursor by cursor.
bool linesOfOwn(const Buffer& b, std::vector<int64_t>& lines) {
  const auto& cursors = b.CM.Cursors;
  lines.resize(cursors.size());
  for (size_t i = 0; i < cursors.size(); ++i) {
    lines[i] = LineCol(b, cursors[i].Offset).Line.value();
    if (i > 0 && (lines[i] <= lines[i - 1] || cursors[i].Offset <= cursors[i - 1].Offset)) return false;
  }
  return true;
}

}  // namespace

void MoveHorizTimes(Buffer& b, int64_t direction, int64_t times) {
  if (times <= 0) return;
  if (times == 1 || direction == 0) {
    MoveHoriz(b, direction);
    return;
  }
  ensureRope(b);
  // A cursor's path depends on its own offset alone, and cursors that meet
  // are equal from then on (the goal is the column), so each cursor walks on
  // its own and the merge happens once at the end.
  for (Cursor& c : b.CM.Cursors) {
    c.Offset = core::ByteOffset{stepRunes(*b.Rope, c.Offset.value(), direction, times)};
    c.Goal = columnAt(b, c.Offset);
  }
  DeduplicateAndSort(b.CM);
}

void MoveVertTimes(Buffer& b, int64_t direction, int64_t times) {
  if (times <= 0) return;
  if (times == 1 || direction == 0) {
    MoveVert(b, direction);
    return;
  }
  ensureRope(b);
  std::vector<int64_t> lines;
  if ((direction != 1 && direction != -1) || !linesOfOwn(b, lines)) {
    repeatUntilStill(b, times, [&] { MoveVert(b, direction); });
    return;
  }
  // On lines of their own, cursors move in step and never meet, except where
  // one that stopped at the first or last line is reached by one coming after
  // it. Of those that meet, the one from farthest away arrived last and
  // survives with its goal: it is the first of them in the list, and the
  // stable sort below keeps the first.
  const int64_t lastLine = LineCount(b) - 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int64_t room = direction > 0 ? lastLine - lines[i] : lines[i];
    const int64_t steps = std::min(times, room);
    if (steps <= 0) continue;
    Cursor& c = b.CM.Cursors[i];
    const core::LineNumber target{lines[i] + direction * steps};
    c.Offset = OffsetForLineCol(b, target, c.Goal);  // which stops at the line's end
  }
  DeduplicateAndSort(b.CM);
}

void MoveWordHorizTimes(Buffer& b, int64_t direction, int64_t times) {
  repeatUntilStill(b, times, [&] { MoveWordHoriz(b, direction); });
}

void AddCursorVertTimes(Buffer& b, int64_t direction, int64_t times) {
  for (int64_t i = 0; i < times; ++i) {
    const size_t before = b.CM.Cursors.size();
    AddCursorVert(b, direction);
    // Every new cursor fell on an old one, which stays: nothing changed.
    if (b.CM.Cursors.size() == before) return;
  }
}

void InsertTimes(Buffer& b, std::string_view text, int64_t times) {
  if (times <= 0) return;
  ensureRope(b);
  const std::optional<CursorColumn> column = heldColumn(b);
  DeduplicateAndSort(b.CM);
  const int64_t n = static_cast<int64_t>(text.size());
  auto& cursors = b.CM.Cursors;
  const bool plain = n > 0 && std::all_of(text.begin(), text.end(), [](char ch) {
                       return isAscii(static_cast<unsigned char>(ch)) && ch != '\n';
                     });
  const bool inText = cursors.front().Offset.value() >= 0 && cursors.back().Offset.value() <= b.Rope->Len();
  if (times == 1 || !plain || !inText) {
    // One room for the whole count, so that it is refused whole.
    const core::MemoryReserve room(core::MultiplySizes(times, memoryForInsert(b, n)));
    for (int64_t i = 0; i < times; ++i) Insert(b, text);
    return;
  }
  const int64_t k = static_cast<int64_t>(cursors.size());
  // The copies, and every step's edits and cursors after it.
  const int64_t copiesBytes = core::MultiplySizes(n, times);
  const int64_t steps = core::MultiplySizes(times, core::AddSizes(core::MultiplySizes(k, 64), 512));
  const core::MemoryReserve room(memoryForEdits(b, k, core::MultiplySizes(copiesBytes, k), copiesBytes + steps));
  // Before each cursor, how many cursors precede it on its line: every step
  // puts that many copies, and one of its own, before it.
  std::vector<int64_t> before(cursors.size(), 0);
  int64_t previousLine = -1;
  for (size_t i = 0; i < cursors.size(); ++i) {
    const int64_t line = b.LI.LineForOffset(cursors[i].Offset.value());
    before[i] = line == previousLine ? before[i - 1] + 1 : 0;
    previousLine = line;
  }
  const int64_t primary = b.CM.PrimaryIdx;
  StepBuilder step(b);

  // All copies at a cursor end up side by side: one insertion per cursor,
  // all in one pass, each at its place in the text before it.
  std::string copies;
  copies.reserve(static_cast<size_t>(n * times));
  for (int64_t t = 0; t < times; ++t) copies.append(text);
  const Bytes bytes(text);
  // The text has no newline and no byte that joins a neighbour's sequence,
  // so each step moves a cursor's column by the copies put before it.
  EditPlan plan = PlanTyping(b, step.Before(), bytes, copies);
  ApplyPlan(b, plan);
  // Each step moves every cursor along its line as one Insert does, so it
  // keeps the column as Insert would (keepColumn).
  std::optional<ColumnPlace> held;
  if (column) held = ColumnPlace(*column);
  std::vector<Cursor> after(static_cast<size_t>(k));
  for (int64_t t = 1; t <= times; ++t) {
    // Each step types once at the cursors the step before left, and leaves
    // each cursor the copies of the later steps short of where it is now.
    EditList edits = t == 1 ? std::move(plan.edits) : EditList::SameInsertionAt(step.Before(), bytes);
    const int64_t later = (times - t) * n;
    for (int64_t i = 0; i < k; ++i) {
      const auto at = static_cast<size_t>(i);
      const Cursor& now = cursors[at];
      after[at] = Cursor{now.Offset - (i + 1) * later, now.Goal - (before[at] + 1) * later};
    }
    const std::optional<ColumnPlace> columnBefore = held;
    const core::RuneColumn goal = after[static_cast<size_t>(primary)].Goal;
    if (held && goal == held->goal + n)
      held = ColumnPlace{held->firstLine, goal};
    else
      held.reset();
    step.Record(b, std::move(edits), PackedCursors(after, step.Before(), n, n), primary, columnBefore, held);
  }
  restoreColumn(b, held);
}

void DeleteLineTimes(Buffer& b, int64_t times) {
  if (times <= 0) return;
  if (times == 1) {
    DeleteLine(b);
    return;
  }
  ensureRope(b);
  DeduplicateAndSort(b.CM);
  const Rope& r = *b.Rope;
  if (r.Len() == 0) return;
  const int64_t len = r.Len();
  const int64_t lines = LineCount(b);
  // The removed bytes are read out once and kept by the steps; at most the
  // whole text goes.
  const core::MemoryReserve room(
      memoryForEdits(b, 1, 0, core::AddSizes(2 * len, core::MultiplySizes(std::min(times, lines), 512))));
  RemoveLines(b, times);
}

namespace {

// The memory of the last `times` steps of `steps` undone or redone in turn,
// which each keeps what it made.
int64_t memoryForSteps(const Buffer& b, const UndoSteps& steps, int64_t times, bool backward) {
  int64_t total = 0;
  for (size_t i = steps.size(); i-- > 0 && times-- > 0;)
    total = core::AddSizes(total, memoryForStep(b, steps[i], backward));
  return total;
}

}  // namespace

int64_t UndoTimes(Buffer& b, int64_t times) {
  const core::MemoryReserve room(memoryForSteps(b, b.History.done, times, true));
  int64_t done = 0;
  while (done < times && Undo(b)) ++done;
  return done;
}

int64_t RedoTimes(Buffer& b, int64_t times) {
  const core::MemoryReserve room(memoryForSteps(b, b.History.undone, times, false));
  int64_t done = 0;
  while (done < times && Redo(b)) ++done;
  return done;
}

}  // namespace tovra::buffer
