// Cursor motion. Horizontal motions act on the palette line while the
// palette is open; vertical ones do nothing there. A counted motion jumps.
#include "buffer/repeat.hpp"
#include "editor/action_callbacks.hpp"
#include "editor/model.hpp"

namespace tovra::editor::actions {
namespace {

// The palette buffer in palette mode, else the current buffer.
buffer::Buffer* motionTarget(Model* m) { return m->Mode == ModePalette ? &m->BM.PaletteBuffer : m->BM.Current(); }

}  // namespace

RepeatCallback MoveHorizontally(int64_t direction) {
  return [direction](Model* m, int64_t times) {
    if (buffer::Buffer* b = motionTarget(m)) buffer::MoveHorizTimes(*b, direction, times);
  };
}

RepeatCallback MoveByWord(int64_t direction) {
  return [direction](Model* m, int64_t times) {
    if (buffer::Buffer* b = motionTarget(m)) buffer::MoveWordHorizTimes(*b, direction, times);
  };
}

RepeatCallback MoveVertically(int64_t direction) {
  return [direction](Model* m, int64_t times) {
    if (m->Mode == ModePalette) return;
    if (buffer::Buffer* b = m->BM.Current()) buffer::MoveVertTimes(*b, direction, times);
  };
}

RepeatCallback AddCursorVertically(int64_t direction) {
  return [direction](Model* m, int64_t times) {
    if (buffer::Buffer* b = m->BM.Current()) buffer::AddCursorVertTimes(*b, direction, times);
  };
}

void KeepPrimaryCursor(Model* m, const Args&) {
  if (buffer::Buffer* b = m->BM.Current()) buffer::ClearCursors(*b);
}

}  // namespace tovra::editor::actions
