#include "buffer/plan.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "buffer/buffer.hpp"
#include "buffer/step.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"

namespace tovra::buffer {

namespace {

// Every cursor's goal becomes its column, found in one pass over the text
// or, when `known` is given, the k-th cursor's column known[k] (as
// Rope::ColumnsAt gives it). With `settle`, a cursor on a continuation byte
// that now lies inside a sequence moves to the start of it. With a `shift`,
// the k-th cursor first moves by (k + 1) * shift, in the same pass. Returns
// whether one moved; with `goalsMoved`, sets it to whether every known
// goal came out the one before moved by `goalShift`.
bool setGoals(Buffer& b, bool settle, int64_t shift, const int64_t* known, int64_t goalShift, bool* goalsMoved) {
  auto& cursors = b.CM.Cursors;
  // In stretches, each read into arrays on the stack and counted in one
  // pass (on threads when there are many): no list of every offset and
  // column is made. A stretch finds its first column from the line's start,
  // as one pass does after a gap, so the columns are the same.
  constexpr size_t kStretch = 4096;
  constexpr unsigned kMaxCounters = 8;
  Cursor* const all = std::to_address(cursors.begin());  // marked changed once, not from the threads
  std::atomic<bool> inside{false};  // a column came out negative: the cursor lies inside a character
  std::atomic<bool> moved{known != nullptr};
  core::ForEachStretch(cursors.size(), kStretch, 8, kMaxCounters, [&](size_t from, size_t to) {
    int64_t offsets[kStretch], columns[kStretch];
    const size_t n = to - from;
    if (known) {
      bool any = false, evenly = true;
      for (size_t k = 0; k < n; ++k) {
        Cursor& c = all[from + k];
        c.Offset = c.Offset + static_cast<int64_t>(from + k + 1) * shift;
        any = any || known[from + k] < 0;
        evenly = evenly && known[from + k] == c.Goal.value() + goalShift;
        c.Goal = core::RuneColumn{known[from + k]};
      }
      if (any) inside.store(true);
      if (!evenly) moved.store(false);
      return true;
    }
    for (size_t k = 0; k < n; ++k) {
      Cursor& c = all[from + k];
      if (shift != 0) c.Offset = c.Offset + static_cast<int64_t>(from + k + 1) * shift;
      offsets[k] = c.Offset.value();
    }
    b.Rope->ColumnsAt({offsets, n}, {columns, n});
    bool any = false;
    for (size_t k = 0; k < n; ++k) {
      any = any || columns[k] < 0;
      all[from + k].Goal = core::RuneColumn{columns[k]};
    }
    if (any) inside.store(true);
    return true;
  });
  if (goalsMoved) *goalsMoved = moved.load() && !inside.load();
  if (!inside.load()) return false;
  bool settled = false;
  for (auto& c : cursors) {
    if (c.Goal.value() >= 0) continue;
    const core::ByteOffset at = settle ? core::ByteOffset{normalizeOffset(*b.Rope, c.Offset.value())} : c.Offset;
    settled = settled || at != c.Offset;
    c.Offset = at;
    c.Goal = columnAt(b, at);
  }
  return settled;
}

// Whether a cursor's goal could differ between the text right after its own
// edit and the text after the whole step: only when it ends on a
// continuation byte (whose character depends on the bytes after it) and the
// next cursor's edit lands within a character's reach of it.
bool goalNeedsItsOwnStep(const Rope& r, int64_t at, int64_t nextEdit) {
  return nextEdit - at < 4 && at < r.Len() && core::IsContinuationByte(r.ByteAt(at));
}

}  // namespace

Changes UnwrittenChanges(std::size_t count) {
  Changes changes;
  changes.resize(count);
  constexpr size_t kStretch = size_t{1} << 15;
  const size_t stretches = (count + kStretch - 1) / kStretch;
  if (stretches < 4) return changes;
  Rope::Change* const out = changes.data();
  core::ForEachStretch(count, kStretch, 4, 8, [&](size_t from, size_t to) {
    std::fill(out + from, out + to, Rope::Change{});
    return true;
  });
  return changes;
}

bool ApplyPlan(Buffer& b, const EditPlan& plan, bool* goalsMoved) {
  if (goalsMoved) *goalsMoved = false;
  ensureRope(b);
  auto& cursors = b.CM.Cursors;
  if (plan.merged) {
    // Lines go as one range of the text.
    for (const Rope::Change& c : plan.changes) b.Rope->Remove(c.start, c.end);
    cursors.assign(1, *plan.merged);
    b.CM.PrimaryIdx = 0;
    return false;
  }
  // The one pass over the store for the changes at every cursor. When each
  // cursor ends at the end of its own change, the pass can note their
  // columns on its way, while the bytes are in the cache.
  std::unique_ptr<int64_t[]> columns;
  const bool alike = !plan.starts.empty();
  if ((alike ? plan.starts.size() : plan.changes.size()) == cursors.size())
    columns = std::make_unique_for_overwrite<int64_t[]>(cursors.size());
  const std::span<int64_t> noted(columns.get(), columns ? cursors.size() : 0);
  const bool told =
      alike ? b.Rope->ReplaceAlike(plan.starts, 0, plan.alikeBytes, noted) : b.Rope->ReplaceEach(plan.changes, noted);
  // A cursor the plan leaves where it was (a backspace at the text's start)
  // keeps its goal.
  std::vector<std::pair<size_t, core::RuneColumn>> kept;
  if (!plan.offsets.empty()) {
    for (size_t i = 0; i < cursors.size(); ++i) {
      Cursor& c = cursors[i];
      if (c.Offset.value() == plan.offsets[i]) kept.emplace_back(i, c.Goal);
      c.Offset = core::ByteOffset{plan.offsets[i]};
    }
  }
  const bool moved = setGoals(b, plan.settle, plan.offsets.empty() ? plan.shift : 0, told ? columns.get() : nullptr,
                              plan.goalShift, kept.empty() ? goalsMoved : nullptr);
  for (const auto& [i, goal] : kept) cursors[i].Goal = goal;
  return moved;
}

bool TypesInOnePass(const Buffer& b) {
  const std::vector<Cursor>& cursors = b.CM.Cursors.Vector();
  const Rope& r = *b.Rope;
  const int64_t len = r.Len();
  // In stretches, on threads when there are many.
  return core::ForEachStretch(cursors.size(), size_t{1} << 15, 4, 8, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const int64_t at = cursors[i].Offset.value();
      if (at < 0 || at > len) return false;
      if (i + 1 < cursors.size() && goalNeedsItsOwnStep(r, at, cursors[i + 1].Offset.value())) return false;
    }
    return true;
  });
}

EditPlan PlanTyping(const Buffer& b, const PackedCursors& before, const Bytes& text, std::string_view copies) {
  EditPlan plan;
  const auto& cursors = b.CM.Cursors;
  plan.starts.resize(cursors.size());
  plan.alikeBytes = copies;
  // Written in stretches, on threads when there are many: the pages of
  // a million places are first touched by several cores at once.
  int64_t* const out = plan.starts.data();
  core::ForEachStretch(cursors.size(), size_t{1} << 15, 4, 8, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) out[i] = cursors[i].Offset.value();
    return true;
  });
  plan.shift = static_cast<int64_t>(copies.size());
  plan.goalShift = static_cast<int64_t>(core::CountRunes(copies));
  // An invalid text can join bytes around a cursor into a character.
  plan.settle = !core::IsValidUtf8(copies);
  plan.edits = EditList::SameInsertionAt(before, text);
  return plan;
}

// Each cursor's character is read from the bytes between it and the cursor
// before it, which no earlier edit of the step touches, so every edit is
// found in the text as it is now.
std::optional<EditPlan> PlanBackspace(const Buffer& b) {
  const auto& cursors = b.CM.Cursors;
  const Rope& r = *b.Rope;
  const int64_t len = r.Len();
  if (cursors.front().Offset.value() < 0 || cursors.back().Offset.value() > len) return std::nullopt;
  EditPlan plan;
  plan.changes.reserve(cursors.size());
  plan.offsets.resize(cursors.size());
  int64_t delta = 0;
  int64_t previous = 0;  // the cursor before, where the bytes this one may read begin
  for (size_t i = 0; i < cursors.size(); ++i) {
    const int64_t at = cursors[i].Offset.value();
    plan.offsets[i] = at;
    if (at == 0) continue;
    // Twice a character's reach back, so that the byte at the cursor before
    // is in view whenever this edit comes near it.
    const int64_t from = std::max<int64_t>(previous, at - 2 * core::MaxRuneBytes);
    const std::string window = r.Read(from, at);
    const std::string_view tail =
        std::string_view(window).substr(static_cast<size_t>(std::max<int64_t>(from, at - core::MaxRuneBytes) - from));
    const auto size = std::max<int64_t>(1, static_cast<int64_t>(core::DecodeLastRune(tail).size));
    const int64_t start = at - size;
    // The cursor before ends on this edit's doorstep: its goal was taken
    // before this edit, when the byte at it may have begun another character.
    if (previous > 0 && previous < len && start - previous < core::MaxRuneBytes && from == previous &&
        core::IsContinuationByte(static_cast<unsigned char>(window[0])))
      return std::nullopt;
    plan.changes.push_back(Rope::Change{start, at, {}});
    plan.edits.push_back(
        EditView{start + delta, std::string_view(window).substr(static_cast<size_t>(start - from)), {}});
    plan.offsets[i] = start + delta;
    delta -= size;
    previous = at;
  }
  // Bytes the removal brings together may form a character around a cursor.
  plan.settle = true;
  return plan;
}

void RemoveLines(Buffer& b, int64_t times) {
  const Rope& r = *b.Rope;
  const int64_t len = r.Len();
  const int64_t lines = LineCount(b);
  const int64_t line = LineCol(b, b.CM.Primary().Offset).Line.value();
  auto start = [&](int64_t l) { return OffsetForLine(b, core::LineNumber{l}).value(); };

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
    // Nothing left: the text is empty, and a removal records nothing.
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

  StepBuilder record(b);
  for (const Step& s : steps) {
    std::string deleted(piece(s.from, s.to));
    if (s.to2 > s.from2) deleted.append(piece(s.from2, s.to2));
    // Every cursor moves to one offset with goal 0 and they merge into one.
    record.Record(b, EditList{Edit{s.at, Bytes(std::move(deleted)), Bytes()}},
                  PackedCursors{Cursor{core::ByteOffset{s.cursor}, core::RuneColumn{0}}}, 0);
  }
  EditPlan plan;
  plan.changes.push_back(Rope::Change{removedFrom, removedTo, {}});
  plan.merged = Cursor{core::ByteOffset{steps.back().cursor}, core::RuneColumn{0}};
  ApplyPlan(b, plan);
}

}  // namespace tovra::buffer
