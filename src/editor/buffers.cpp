/*
 * Adds, focuses and closes buffers by changing the buffer list, CurrentIdx and the layout
 * together. Layout panes refer to buffers by their position in the list, so a change to one side
 * has to be matched in the other before control returns.
 */
#include "editor/buffers.hpp"

#include "editor/model.hpp"

namespace tovra::editor {

void AddBuffer(Model* m, bool newNode) {
  m->BM.Buffers.push_back(buffer::NewBuffer());
  const auto idx = static_cast<int64_t>(m->BM.Buffers.size()) - 1;
  m->BM.CurrentIdx = idx;
  m->LM.InsertBuffer(static_cast<int>(idx), newNode);
}

void CycleActiveBuffer(Model* m, float horisontal, float vertical) {
  m->LM.CycleActiveBuffer(horisontal, vertical);
  const layout::Workspace* ws = m->LM.ActiveWorkspace();
  // -1 stays uncorrected here; BM.Current() turns it into the last buffer.
  m->BM.CurrentIdx = ws != nullptr ? ws->RootContainer.GetActiveBufferIdx() : -1;
}

namespace {

void refillWithBlank(buffer::BufferManager& bm) {
  bm.Buffers.clear();
  bm.Buffers.push_back(buffer::NewBuffer());
  bm.CurrentIdx = 0;
}

}  // namespace

void RemoveActiveBuffer(Model* m) {
  auto& buffers = m->BM.Buffers;
  if (buffers.empty()) {
    refillWithBlank(m->BM);
    return;
  }
  const int64_t idx = m->BM.CurrentIdx;
  // An index still at -1 from CycleActiveBuffer ends here, closing nothing.
  if (idx < 0 || idx >= static_cast<int64_t>(buffers.size())) return;
  const layout::Workspace* ws = m->LM.ActiveWorkspace();
  if (ws == nullptr) return;
  // A buffer that the active workspace does not show is never closed.
  if (!ws->RootContainer.ContainsBufferIdx(static_cast<int>(idx))) return;

  // With four buffers, closing index 1 turns layout index 3 into 2, which is where the erase below
  // moves that buffer.
  const int newActiveIdx = m->LM.RemoveActiveBufferAndReindex(static_cast<int>(idx));
  buffers.erase(buffers.begin() + idx);
  if (buffers.empty()) {
    refillWithBlank(m->BM);
    return;
  }
  const auto length = static_cast<int64_t>(buffers.size());
  m->BM.CurrentIdx = newActiveIdx >= 0 && newActiveIdx < length ? newActiveIdx : length - 1;
}

}  // namespace tovra::editor
