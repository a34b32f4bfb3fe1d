/*
 * Builds undo steps and pushes them onto the buffer's history. A StepBuilder has to exist before
 * the edit moves the cursors, since Record pairs the cursors it holds with those after the edit.
 * NotePacked spares a later builder from packing unchanged cursors again, and NoteColumns amends
 * the newest step.
 */
#include "buffer/step.hpp"

#include <utility>

#include "buffer/buffer.hpp"

namespace tovra::buffer {

StepBuilder::StepBuilder(const Buffer& b)
    : before_(b.Packed.stamp != 0 && b.CM.Cursors.Unchanged(b.Packed.stamp) ? b.Packed.cursors
                                                                            : PackedCursors(b.CM.Cursors)),
      primaryBefore_(b.CM.PrimaryIdx) {}

void NotePacked(Buffer& b, const PackedCursors& cursors) { b.Packed = {cursors, b.CM.Cursors.Stamp()}; }

void StepBuilder::Record(Buffer& b, EditList edits) {
  if (edits.empty()) return;
  PackedCursors after(b.CM.Cursors);
  Record(b, std::move(edits), std::move(after), b.CM.PrimaryIdx);
}

void StepBuilder::Record(Buffer& b, EditList edits, PackedCursors after, int64_t primaryAfter,
                         const std::optional<ColumnPlace>& columnBefore,
                         const std::optional<ColumnPlace>& columnAfter) {
  if (edits.empty()) return;
  edits.Shrink();
  BufferTransformation step;
  step.Edits = std::move(edits);
  // Copies `after` into before_, so the move into CursorsAfter must come later, or the next step
  // would begin at moved-from cursors.
  step.CursorsBefore = std::exchange(before_, after);
  step.PrimaryBefore = std::exchange(primaryBefore_, primaryAfter);
  step.CursorsAfter = std::move(after);
  step.PrimaryAfter = primaryAfter;
  step.ColumnBefore = columnBefore;
  step.ColumnAfter = columnAfter;
  push(b.History, std::move(step));
}

void NoteColumns(Buffer& b, std::size_t stepsBefore, const std::optional<CursorColumn>& before) {
  // With no step recorded, back() would be an earlier edit's step, or undefined on an empty
  // history.
  if (b.History.done.size() == stepsBefore) return;
  BufferTransformation& step = b.History.done.back();
  if (before) step.ColumnBefore = ColumnPlace(*before);
  if (const auto after = heldColumn(b)) step.ColumnAfter = ColumnPlace(*after);
}

}  // namespace tovra::buffer
