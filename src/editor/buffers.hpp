#pragma once
// The model's buffer operations: they keep the buffer list and the layout's
// buffer indices in step.
namespace tovra::editor {

struct Model;

// Appends a new empty buffer, makes it current and places it in the layout
// (as a new tab, or with newNode in a new split of a non-empty pane).
void AddBuffer(Model* m, bool newNode);

// Moves the active container of the active workspace in that direction and
// makes its active buffer current (-1 when there is none; the next Current()
// turns that into the last buffer).
void CycleActiveBuffer(Model* m, float horisontal, float vertical);

// Closes the current buffer when the active workspace shows it: takes its
// index out of the layout (lowering every higher index in every workspace),
// then out of the buffer list. The list is never left empty.
void RemoveActiveBuffer(Model* m);

}  // namespace tovra::editor
