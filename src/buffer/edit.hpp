#pragma once
// Edits at the cursors of a buffer, and the undo history: every call that
// changes the text is one undoable step.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/cursor.hpp"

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

// One undoable step: its edits in the order applied and the cursors around it.
struct BufferTransformation {
  std::vector<Edit> Edits;
  std::vector<Cursor> CursorsBefore;
  int64_t PrimaryBefore = 0;
  std::vector<Cursor> CursorsAfter;
  int64_t PrimaryAfter = 0;
};

struct UndoStack {
  std::vector<BufferTransformation> done;    // oldest first; last undone first
  std::vector<BufferTransformation> undone;  // in the order undone; last redone first
};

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

}  // namespace tovra::buffer
