// Buffers, panes, tabs and workspaces.
#include <algorithm>
#include <climits>
#include <optional>

#include "core/strings.hpp"
#include "editor/action_callbacks.hpp"
#include "editor/buffers.hpp"
#include "editor/model.hpp"

namespace tovra::editor::actions {
namespace {

void selectBuffer(Model* m, std::optional<int> idx) {
  if (idx) m->BM.CurrentIdx = *idx;
}

// Tabs cycle: after the first step (which also settles the pane the walk
// reaches), every number of tabs steps comes back to the same tab.
void cycleTabs(Model* m, int step, int64_t times) {
  if (times <= 0) return;
  selectBuffer(m, m->LM.CycleTab(step));
  const layout::Workspace* ws = m->LM.ActiveWorkspace();
  const layout::ContainerBuffers* pane = ws ? ws->RootContainer.ActiveLeaf() : nullptr;
  const auto tabs = pane ? static_cast<int64_t>(pane->Buffers.size()) : 0;
  if (tabs == 0) return;
  for (int64_t i = 0; i < (times - 1) % tabs; ++i) selectBuffer(m, m->LM.CycleTab(step));
}

void addBuffers(Model* m, bool newNode, int64_t times) {
  for (int64_t i = 0; i < std::min(times, MaxRepeatNewBuffers); ++i) AddBuffer(m, newNode);
}

}  // namespace

void SelectTabByNumber(Model* m, const Args& args) {
  if (args.empty()) return;
  auto n = core::ParseDecimal(args[0]);
  if (!n || *n <= 0 || *n > INT_MAX) return;  // beyond INT_MAX no pane has that many tabs
  auto selected = m->LM.SelectTab(static_cast<int>(*n - 1));
  if (!selected) return;
  m->BM.CurrentIdx = *selected;
  m->Mode = ModeNormal;
}

void NextTabs(Model* m, int64_t times) { cycleTabs(m, +1, times); }
void PreviousTabs(Model* m, int64_t times) { cycleTabs(m, -1, times); }

void NewBuffersInSplit(Model* m, int64_t times) { addBuffers(m, true, times); }
void NewBuffersAsTabs(Model* m, int64_t times) { addBuffers(m, false, times); }

void ToggleNextSplit(Model* m, int64_t times) {
  if (times % 2 == 1) layout::SetOpposite(m->LM.CurrentSplit);
}

// Repeated call by call, so that a count is bounded in time as well: with a
// million tabs one close walks the whole layout.
void CloseBuffer(Model* m, const Args&) { RemoveActiveBuffer(m); }

RepeatCallback MoveFocus(float horisontal, float vertical) {
  return [horisontal, vertical](Model* m, int64_t times) {
    // The focus goes from pane to pane; once it stays, the current buffer
    // does too, and so would every further call.
    for (int64_t i = 0; i < std::min(times, MaxRepeatCount); ++i) {
      const int64_t before = m->BM.CurrentIdx;
      CycleActiveBuffer(m, horisontal, vertical);
      if (i > 0 && m->BM.CurrentIdx == before) return;
    }
  };
}

ActionCallback SwitchToWorkspace(int index) {
  return [index](Model* m, const Args&) {
    m->Mode = ModeNormal;
    int active = m->LM.SwitchWorkspace(index);
    // A workspace without a pane shows nothing; buffer 0 is the one no pane shows.
    bool shown = active >= 0 && active < static_cast<int64_t>(m->BM.Buffers.size());
    if (shown) {
      m->BM.CurrentIdx = active;
    } else if (!m->BM.Buffers.empty()) {
      m->BM.CurrentIdx = 0;
    }
  };
}

}  // namespace tovra::editor::actions
