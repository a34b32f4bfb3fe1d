#pragma once
// Cursors of a buffer and the motions that move them. Motions never change
// the text and are not recorded in the history.
#include <cstdint>
#include <vector>

#include "core/utf8.hpp"

namespace tovra::buffer {

struct Buffer;

struct Cursor {
  int64_t Offset = 0;  // byte offset into the text
  int64_t Goal = 0;    // the rune column vertical motion aims for

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct CursorManager {
  // Ascending by Offset after every operation, never empty.
  std::vector<Cursor> Cursors{Cursor{}};
  int64_t PrimaryIdx = 0;

  // The cursor at PrimaryIdx.
  Cursor& Primary() { return Cursors[static_cast<size_t>(PrimaryIdx)]; }
  const Cursor& Primary() const { return Cursors[static_cast<size_t>(PrimaryIdx)]; }
};

// Sorts by offset, keeps the first of each run of equal offsets and finds the
// primary again by its offset and goal. When the primary merged into another
// cursor with a different goal, the survivor at the primary's offset becomes
// the primary and keeps its own goal.
void DeduplicateAndSort(CursorManager& cm);

// Every cursor one rune back (direction < 0) or forward (> 0); goal = column.
void MoveHoriz(Buffer& b, int64_t direction);
// Every cursor `direction` lines away at its goal column; the goal stays.
void MoveVert(Buffer& b, int64_t direction);
// Every cursor to the start of the previous (< 0) or next (> 0) word.
void MoveWordHoriz(Buffer& b, int64_t direction);
// Letters (Lu, Ll, Lt, Lm, Lo), decimal digits (Nd) and '_'.
bool isWordRune(core::Rune r);
// For every cursor, one more `direction` lines away at the primary's goal.
void AddCursorVert(Buffer& b, int64_t direction);
// Keeps the primary cursor alone, as cursor 0.
void ClearCursors(Buffer& b);
// Moves TopLine so that `line` lies within maxHeight lines from it.
void ScrollToShow(Buffer& b, int64_t line, int64_t maxHeight);

}  // namespace tovra::buffer
