#pragma once
// Cursors of a buffer and the motions that move them. Motions never change
// the text and are not recorded in the history.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "core/units.hpp"
#include "core/utf8.hpp"

namespace tovra::buffer {

struct Buffer;
class Rope;

struct Cursor {
  core::ByteOffset Offset{0};  // byte offset into the text
  core::RuneColumn Goal{0};    // the rune column vertical motion aims for

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// A list of cursors that notes whether it changed since it was last
// stamped: any access that could change it (a non-const one) marks it, so
// work derived from the list, such as the column AddCursorVert grows, can
// tell cheaply whether it still holds. Otherwise a std::vector<Cursor>.
class CursorList {
 public:
  using value_type = Cursor;
  using iterator = std::vector<Cursor>::iterator;
  using const_iterator = std::vector<Cursor>::const_iterator;
  using size_type = std::size_t;

  CursorList() = default;
  CursorList(std::initializer_list<Cursor> cursors) : v_(cursors) {}
  CursorList(std::vector<Cursor> cursors) : v_(std::move(cursors)) {}
  // A copy or a move keeps the stamp: it holds what the stamp describes.
  CursorList(const CursorList& other) = default;
  CursorList(CursorList&& other) noexcept
      : v_(std::move(other.v_)), stamp_(other.stamp_), unchanged_(other.unchanged_) {
    other.touch();
  }
  CursorList& operator=(const CursorList& other) = default;
  CursorList& operator=(CursorList&& other) noexcept {
    v_ = std::move(other.v_);
    stamp_ = other.stamp_;
    unchanged_ = other.unchanged_;
    other.touch();
    return *this;
  }
  CursorList& operator=(std::vector<Cursor> cursors) {
    v_ = std::move(cursors);
    touch();
    return *this;
  }
  CursorList& operator=(std::initializer_list<Cursor> cursors) { return *this = std::vector<Cursor>(cursors); }

  operator const std::vector<Cursor>&() const { return v_; }
  const std::vector<Cursor>& Vector() const { return v_; }

  size_type size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  const Cursor& operator[](size_type i) const { return v_[i]; }
  const Cursor& front() const { return v_.front(); }
  const Cursor& back() const { return v_.back(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }

  // The changing side.
  Cursor& operator[](size_type i) { return touch()[i]; }
  Cursor& front() { return touch().front(); }
  Cursor& back() { return touch().back(); }
  iterator begin() { return touch().begin(); }
  iterator end() { return touch().end(); }
  void push_back(const Cursor& c) { touch().push_back(c); }
  void assign(size_type n, const Cursor& c) { touch().assign(n, c); }
  void clear() { touch().clear(); }
  void reserve(size_type n) { v_.reserve(n); }
  void resize(size_type n) { touch().resize(n); }
  iterator insert(const_iterator at, const Cursor& c) { return touch().insert(at, c); }
  iterator insert(const_iterator at, std::initializer_list<Cursor> cs) { return touch().insert(at, cs); }
  iterator erase(const_iterator from, const_iterator to) { return touch().erase(from, to); }

  // Marks the list unchanged from now on, under a stamp no other state of
  // any list has had: the one it has already while it is unchanged, so
  // that what different users derived from it holds together.
  uint64_t Stamp();
  // Whether the list is unchanged since it was given this stamp.
  bool Unchanged(uint64_t stamp) const { return unchanged_ && stamp == stamp_; }

  friend bool operator==(const CursorList& a, const CursorList& b) { return a.v_ == b.v_; }
  friend bool operator==(const CursorList& a, const std::vector<Cursor>& b) { return a.v_ == b; }

 private:
  std::vector<Cursor>& touch() {
    unchanged_ = false;
    return v_;
  }
  std::vector<Cursor> v_;
  uint64_t stamp_ = 0;
  bool unchanged_ = false;
};

// What AddCursorVert knows of the cursors it grew: cursor k sits at column
// `goal` of line firstLine + k, so stepping every cursor a line up or down
// adds only the one past an end. Holds while neither the cursors nor the
// text changed, or an edit that keeps it says so (keepColumn).
struct ColumnPlace {
  core::LineNumber firstLine{0};
  core::RuneColumn goal{0};
  friend bool operator==(const ColumnPlace&, const ColumnPlace&) = default;
};
// The column AddCursorVert grew last, kept beside the cursors (Buffer's
// Column), with what it was known for: the cursor list's stamp, and the
// text store and its Revision.
struct CursorColumn : ColumnPlace {
  uint64_t cursors = 0;
  const Rope* store = nullptr;
  uint64_t revision = 0;
};

struct CursorManager {
  // Ascending by Offset after every operation, never empty.
  CursorList Cursors{Cursor{}};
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
void ScrollToShow(Buffer& b, core::LineNumber line, int64_t maxHeight);

// The column AddCursorVert grew, while it still stands at the primary's goal.
std::optional<CursorColumn> heldColumn(const Buffer& b);
// For an edit made at every cursor of `column` (held just before it) that
// moved each cursor `shift` runes along its own line, inserting or removing
// no line and joining no bytes into a character: the cursors still stand in
// a column, at the goal moved by `shift`, when the primary moved from that
// goal itself. A primary short of the goal, at the end of a short line,
// would aim the new cursors at another column, so the column is then let go.
void keepColumn(Buffer& b, const ColumnPlace& column, int64_t shift);
// Notes that the cursors stand in `column` now (the text and cursors are
// those it was known for), or, without one, nothing.
void restoreColumn(Buffer& b, const std::optional<ColumnPlace>& column);

}  // namespace tovra::buffer
