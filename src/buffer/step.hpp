#pragma once
// The one place an undo step is made. Every edit that changes the text
// records what it did through a StepBuilder: the edits, the cursors before
// and after them, and the columns AddCursorVert grew on either side.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "buffer/cursor.hpp"
#include "buffer/edit.hpp"
#include "buffer/packed.hpp"

namespace tovra::buffer {

struct Buffer;

class StepBuilder {
 public:
  // Steps that begin at the buffer's cursors as they are now.
  explicit StepBuilder(const Buffer& b);

  // The cursors the next step begins at, packed.
  const PackedCursors& Before() const { return before_; }

  // Records a step of `edits` ending at the buffer's cursors as they are
  // now; no step for no edits (the redo list stays too).
  void Record(Buffer& b, EditList edits);
  // Records a step of `edits` ending at `after`, with the columns the
  // cursors stood in around it when those are known. The next step begins
  // where this one ended, as the steps of a counted edit do.
  void Record(Buffer& b, EditList edits, PackedCursors after, int64_t primaryAfter,
              const std::optional<ColumnPlace>& columnBefore = std::nullopt,
              const std::optional<ColumnPlace>& columnAfter = std::nullopt);

 private:
  PackedCursors before_;
  int64_t primaryBefore_ = 0;
};

// Notes that the buffer's cursors are `cursors` as they are now, which the
// next StepBuilder then begins at as they are.
void NotePacked(Buffer& b, const PackedCursors& cursors);

// Gives the step an edit just recorded, if it recorded one (the history held
// `stepsBefore` steps before it), the columns the cursors stood in before it
// (`before`, held as the edit began) and after it (held now).
void NoteColumns(Buffer& b, std::size_t stepsBefore, const std::optional<CursorColumn>& before);

}  // namespace tovra::buffer
