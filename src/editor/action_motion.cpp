// Cursor motion. Horizontal motions act on the palette line while the
// palette is open; vertical ones do nothing there.
#include "editor/action_callbacks.hpp"
#include "editor/model.hpp"

namespace tovra::editor::actions {
namespace {

// The palette buffer in palette mode, else the current buffer.
buffer::Buffer* motionTarget(Model* m) {
  return m->Mode == ModePalette ? &m->BM.PaletteBuffer : m->BM.Current();
}

}  // namespace

ActionCallback MoveHorizontally(int64_t direction) {
  return [direction](Model* m, const Args&) {
    if (buffer::Buffer* b = motionTarget(m)) buffer::MoveHoriz(*b, direction);
  };
}

ActionCallback MoveByWord(int64_t direction) {
  return [direction](Model* m, const Args&) {
    if (buffer::Buffer* b = motionTarget(m)) buffer::MoveWordHoriz(*b, direction);
  };
}

ActionCallback MoveVertically(int64_t direction) {
  return [direction](Model* m, const Args&) {
    if (m->Mode == ModePalette) return;
    if (buffer::Buffer* b = m->BM.Current()) buffer::MoveVert(*b, direction);
  };
}

ActionCallback AddCursorVertically(int64_t direction) {
  return [direction](Model* m, const Args&) {
    if (buffer::Buffer* b = m->BM.Current()) buffer::AddCursorVert(*b, direction);
  };
}

void KeepPrimaryCursor(Model* m, const Args&) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::ClearCursors(*b);
}

}  // namespace tovra::editor::actions
