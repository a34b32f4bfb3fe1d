#include "buffer/repeat.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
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
  const std::vector<Cursor> start = cursors;
  const int64_t primary = b.CM.PrimaryIdx;

  // All copies at a cursor end up side by side: one insertion per cursor.
  std::string copies;
  copies.reserve(static_cast<size_t>(n * times));
  for (int64_t t = 0; t < times; ++t) copies.append(text);
  // All in one pass, each at its place in the text before it.
  std::vector<Rope::Change> changes;
  changes.reserve(start.size());
  for (const Cursor& c : start) changes.push_back({c.Offset.value(), c.Offset.value(), copies});
  b.Rope->ReplaceEach(changes);
  // The text has no newline and no byte that joins a neighbour's sequence,
  // so each step moves a cursor's column by the copies put before it.
  std::vector<core::RuneColumn> finalGoals(cursors.size());
  for (int64_t i = 0; i < k; ++i) {
    Cursor& c = cursors[static_cast<size_t>(i)];
    c.Offset = start[static_cast<size_t>(i)].Offset + (i + 1) * n * times;
    c.Goal = columnAt(b, c.Offset);
    finalGoals[static_cast<size_t>(i)] = c.Goal;
  }
  const Bytes bytes(text);
  std::vector<Cursor> cursorsBefore = start;
  // Each step moves every cursor along its line as one Insert does, so it
  // keeps the column as Insert would (keepColumn).
  std::optional<ColumnPlace> held;
  if (column) held = ColumnPlace(*column);
  for (int64_t step = 1; step <= times; ++step) {
    BufferTransformation t;
    std::vector<Cursor> after(static_cast<size_t>(k));
    for (int64_t i = 0; i < k; ++i) {
      const auto at = static_cast<size_t>(i);
      const int64_t origin = start[at].Offset.value();
      t.Edits.push_back(Edit{origin + (i + 1) * n * (step - 1) + i * n, Bytes(), bytes});
      after[at] =
          Cursor{core::ByteOffset{origin + (i + 1) * n * step}, finalGoals[at] - (before[at] + 1) * (times - step) * n};
    }
    t.Edits.Shrink();
    t.CursorsAfter = after;
    t.CursorsBefore = std::move(cursorsBefore);
    t.PrimaryBefore = primary;
    t.PrimaryAfter = primary;
    t.ColumnBefore = held;
    const core::RuneColumn goal = after[static_cast<size_t>(primary)].Goal;
    if (held && goal == held->goal + n)
      held = ColumnPlace{held->firstLine, goal};
    else
      held.reset();
    t.ColumnAfter = held;
    cursorsBefore = std::move(after);
    push(b.History, std::move(t));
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
  const int64_t line = LineCol(b, b.CM.Primary().Offset).Line.value();
  auto start = [&](int64_t l) { return OffsetForLine(b, core::LineNumber{l}).value(); };
  // The removed bytes are read out once and kept by the steps; at most the
  // whole text goes.
  const core::MemoryReserve room(
      memoryForEdits(b, 1, 0, core::AddSizes(2 * len, core::MultiplySizes(std::min(times, lines), 512))));

  // In the text as it was: the bytes each step removes (one range, or two
  // once the lines after the primary's are gone), and the cursor's offset
  // after it. First the lines from the primary's line on go with their
  // newlines; once that line is the last one, each step takes the last line
  // with the newline before it.
  struct Step {
    int64_t at;  // where the step removes, in the text as the step finds it
    int64_t from, to, from2, to2;
    int64_t cursor;
  };
  std::vector<Step> steps;
  const int64_t forward = std::min(times, lines - 1 - line);
  for (int64_t i = 0; i < forward; ++i) {
    steps.push_back({start(line), start(line + i), start(line + i + 1), 0, 0, start(line)});
  }
  for (int64_t l = line; l >= 0 && static_cast<int64_t>(steps.size()) < times; --l) {
    const int64_t from = l > 0 ? start(l) - 1 : 0;
    const int64_t cursor = l > 0 ? start(l - 1) : 0;
    // The primary's line is what is left of it after the forward steps.
    const Step step = l == line ? Step{from, from, start(line), start(line + forward), len, cursor}
                                : Step{from, from, start(l + 1) - 1, 0, 0, cursor};
    // Nothing left: the text is empty, and DeleteLine records nothing.
    if (step.to == step.from && step.to2 == step.from2) break;
    steps.push_back(step);
  }
  if (steps.empty()) return;

  // The removed ranges together are one range of the old text.
  const bool backward = steps.size() > static_cast<size_t>(forward);
  const int64_t removedFrom = backward ? steps.back().from : steps.front().from;
  const int64_t removedTo = backward ? len : steps.back().to;
  const std::string removed = r.Read(removedFrom, removedTo);
  auto piece = [&](int64_t from, int64_t to) {
    return std::string_view(removed).substr(static_cast<size_t>(from - removedFrom), static_cast<size_t>(to - from));
  };

  std::vector<Cursor> cursorsBefore = b.CM.Cursors;
  int64_t primaryBefore = b.CM.PrimaryIdx;
  for (const Step& s : steps) {
    std::string deleted(piece(s.from, s.to));
    if (s.to2 > s.from2) deleted.append(piece(s.from2, s.to2));
    BufferTransformation t;
    t.Edits.push_back(Edit{s.at, Bytes(std::move(deleted)), Bytes()});
    t.CursorsBefore = std::move(cursorsBefore);
    t.PrimaryBefore = primaryBefore;
    t.CursorsAfter = {Cursor{core::ByteOffset{s.cursor}, core::RuneColumn{0}}};
    t.PrimaryAfter = 0;
    cursorsBefore = t.CursorsAfter;
    primaryBefore = 0;
    push(b.History, std::move(t));
  }
  b.Rope->Remove(removedFrom, removedTo);
  b.CM.Cursors.assign(1, Cursor{core::ByteOffset{steps.back().cursor}, core::RuneColumn{0}});
  b.CM.PrimaryIdx = 0;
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
