#include "buffer/cursor.hpp"

#include <algorithm>

#include "buffer/buffer.hpp"
#include "core/unicode.hpp"

namespace tovra::buffer {

namespace {

bool byOffset(const Cursor& a, const Cursor& b) { return a.Offset < b.Offset; }

// The rune starting at `at`, decoded from the bytes up to `limit`, with its
// size (at least 1, an invalid byte being one rune U+FFFD).
core::Decoded runeFrom(const Rope& r, int64_t at, int64_t limit) {
  auto d = core::DecodeRune(r.Read(at, std::min(limit, at + 4)));
  d.size = std::max<size_t>(d.size, 1);
  return d;
}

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

int64_t wordBackward(const Rope& r, int64_t pos) {
  return skipBackWhile(r, skipBackWhile(r, pos, false), true);
}

}  // namespace

void DeduplicateAndSort(CursorManager& cm) {
  auto& cursors = cm.Cursors;
  if (cursors.size() < 2) return;
  const int64_t primaryOffset = cm.Primary().Offset;
  if (!std::is_sorted(cursors.begin(), cursors.end(), byOffset))
    std::stable_sort(cursors.begin(), cursors.end(), byOffset);
  cursors.erase(std::unique(cursors.begin(), cursors.end(),
                            [](const Cursor& a, const Cursor& b) { return a.Offset == b.Offset; }),
                cursors.end());
  // Offsets are unique now, so the cursor at the primary's offset is the one
  // that matches its offset and goal, or the survivor it merged into.
  const auto it = std::lower_bound(cursors.begin(), cursors.end(), Cursor{primaryOffset, 0}, byOffset);
  cm.PrimaryIdx = it - cursors.begin();
}

void MoveHoriz(Buffer& b, int64_t direction) {
  ensureRope(b);
  const Rope& r = *b.Rope;
  for (auto& c : b.CM.Cursors) {
    if (direction < 0) c.Offset = prevRuneStart(r, c.Offset);
    if (direction > 0) c.Offset = nextRuneEnd(r, c.Offset);
    c.Goal = columnAt(b, c.Offset);
  }
  DeduplicateAndSort(b.CM);
}

void MoveVert(Buffer& b, int64_t direction) {
  ensureRope(b);
  const int64_t lines = LineCount(b);
  for (auto& c : b.CM.Cursors) {
    const int64_t target = LineCol(b, c.Offset).Line + direction;
    if (target < 0 || target >= lines) continue;
    const int64_t lineLen = runeCount(*b.Rope, OffsetForLine(b, target), lineContentEnd(b, target));
    c.Offset = OffsetForLineCol(b, target, std::min(c.Goal, lineLen));
  }
  DeduplicateAndSort(b.CM);
}

void MoveWordHoriz(Buffer& b, int64_t direction) {
  ensureRope(b);
  const Rope& r = *b.Rope;
  for (auto& c : b.CM.Cursors) {
    int64_t pos = normalizeOffset(r, c.Offset);
    if (direction > 0) pos = wordForward(r, pos);
    if (direction < 0) pos = wordBackward(r, pos);
    c.Offset = pos;
    c.Goal = columnAt(b, pos);
  }
  DeduplicateAndSort(b.CM);
}

bool isWordRune(core::Rune r) { return r == '_' || core::IsLetter(r) || core::IsDigit(r); }

void AddCursorVert(Buffer& b, int64_t direction) {
  ensureRope(b);
  auto& cursors = b.CM.Cursors;
  const int64_t goal = b.CM.Primary().Goal;
  const int64_t lines = LineCount(b);
  const size_t existing = cursors.size();
  cursors.reserve(existing * 2);
  for (size_t i = 0; i < existing; ++i) {
    const int64_t target = LineCol(b, cursors[i].Offset).Line + direction;
    if (target < 0 || target >= lines) continue;
    cursors.push_back(Cursor{OffsetForLineCol(b, target, goal), goal});
  }
  // The sort is stable and the primary comes before every new cursor, so a
  // new cursor landing on it merges into it.
  DeduplicateAndSort(b.CM);
}

void ClearCursors(Buffer& b) {
  const Cursor primary = b.CM.Primary();
  b.CM.Cursors.assign(1, primary);
  b.CM.PrimaryIdx = 0;
}

void ScrollToShow(Buffer& b, int64_t line, int64_t maxHeight) {
  if (maxHeight <= 0) return;
  if (line < b.TopLine) {
    b.TopLine = line;
  } else if (line >= b.TopLine + maxHeight) {
    b.TopLine = line - maxHeight + 1;
  }
  if (b.TopLine < 0) b.TopLine = 0;
}

}  // namespace tovra::buffer
