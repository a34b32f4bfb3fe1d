// The frame, the split containers and the tab rows. The text of a buffer is
// drawn in draw_buffer.cpp.
#include "view/draw.hpp"

#include <cstdlib>
#include <string>

#include "editor/model.hpp"
#include "layout/rect.hpp"

namespace tovra::view {

using editor::Colors;
using editor::Model;

FrameStyles& frameStyles() {
  static thread_local FrameStyles styles;
  return styles;
}

void Draw(Model* m) {
  if (m->Screen == nullptr) return;
  const platform::term::ScreenSize size = m->Screen->Size();
  const layout::Rect main{0, 0, size.Width, size.Height - 2};
  const layout::Rect palette{0, size.Height - 2, size.Width, 2};

  // A workspace without an entry is drawn as an empty one; no entry is made.
  DrawWorkspace(m, m->LM.ActiveWorkspaceOrEmpty(), main);
  DrawPalette(m, palette);
}

void DrawWorkspace(Model* m, const layout::Workspace& ws, const layout::Rect& rect) {
  DrawContainer(m, ws.RootContainer, rect);
}

void DrawContainer(Model* m, const layout::Container& c, const layout::Rect& rect) {
  forEachLeaf(c, rect, [m](const layout::ContainerBuffers& leaf, const layout::Rect& r) {
    DrawContainerTabs(m, leaf, {r.X, r.Y, r.Width, 1});
    DrawContainerBuffers(m, leaf, paneRect(r));
  });
}

namespace {

bool isBufferIdx(const Model* m, int idx) {
  // Negative indices never come from the layout; they are skipped like
  // indices past the end rather than read out of bounds.
  return idx >= 0 && static_cast<std::size_t>(idx) < m->BM.Buffers.size();
}

std::string tabLabel(const Model* m, int idx) {
  const std::string& path = m->BM.Buffers[static_cast<std::size_t>(idx)].Path;
  return path.empty() ? "Buffer " + std::to_string(idx) : path;
}

}  // namespace

void DrawContainerTabs(Model* m, const layout::ContainerBuffers& leaf, const layout::Rect& rect) {
  // The active tab's position among the labels: indices past the end of the
  // buffer list get no label and are not counted.
  int64_t activeTabIdx = -1;
  const bool hasActive = leaf.ActiveIdx >= 0 && static_cast<std::size_t>(leaf.ActiveIdx) < leaf.Buffers.size();
  int64_t position = 0;
  for (const int b : leaf.Buffers) {
    if (!isBufferIdx(m, b)) continue;
    if (hasActive && b == leaf.Buffers[static_cast<std::size_t>(leaf.ActiveIdx)]) activeTabIdx = position;
    ++position;
  }

  const Colors& colors = m->Config.Colors;
  FrameStyles& styles = frameStyles();
  int64_t used = 0;
  int64_t i = 0;
  for (const int b : leaf.Buffers) {
    if (!isBufferIdx(m, b)) continue;
    const std::string text = std::to_string(std::llabs(activeTabIdx - i)) + ": " + tabLabel(m, b);
    // The whole text must fit in the pane (bytes, never fewer than the cells
    // it takes); otherwise ">" marks the rest where the next tab would start.
    // Only the screen cuts it: a pane without a column still shows it at its
    // start, and one whose tabs filled it puts it just past its right end,
    // where a pane to the right, drawn later, may write over it.
    if (used + static_cast<int64_t>(text.size()) > rect.Width) {
      m->Screen->WriteString(rect.X + static_cast<int>(used), rect.Y, ">",
                             styles.Tab.WithColors(m->Config, colors.TabForeground, colors.TabBackground));
      return;
    }
    const auto style = i == activeTabIdx ? styles.TabActive.WithColors(m->Config, colors.TabForegroundActive,
                                                                       colors.TabBackgroundActive)
                                         : styles.Tab.WithColors(m->Config, colors.TabForeground, colors.TabBackground);
    m->Screen->WriteString(rect.X + static_cast<int>(used), rect.Y, text, style);
    used += static_cast<int64_t>(text.size()) + 1;
    ++i;
  }
}

int paneBufferIdx(const Model* m, const layout::ContainerBuffers& leaf) {
  if (leaf.ActiveIdx < 0 || static_cast<std::size_t>(leaf.ActiveIdx) >= leaf.Buffers.size()) return -1;
  const int idx = leaf.Buffers[static_cast<std::size_t>(leaf.ActiveIdx)];
  return isBufferIdx(m, idx) ? idx : -1;
}

void DrawContainerBuffers(Model* m, const layout::ContainerBuffers& leaf, const layout::Rect& rect) {
  const int idx = paneBufferIdx(m, leaf);
  if (idx < 0) return;
  DrawBuffer(m, m->BM.Buffers[static_cast<std::size_t>(idx)], idx == m->BM.CurrentIdx, rect);
}

}  // namespace tovra::view
