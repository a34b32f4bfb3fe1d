// Buffers, panes, tabs and workspaces.
#include <charconv>
#include <climits>
#include <optional>

#include "editor/action_callbacks.hpp"
#include "editor/buffers.hpp"
#include "editor/model.hpp"

namespace tovra::editor::actions {
namespace {

// A decimal integer with an optional sign, the whole text; nothing otherwise
// (also when it does not fit 64 bits).
std::optional<int64_t> parseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void selectBuffer(Model* m, std::optional<int> idx) {
  if (idx) m->BM.CurrentIdx = *idx;
}

}  // namespace

void SelectTabByNumber(Model* m, const Args& args) {
  if (args.empty()) return;
  auto n = parseDecimal(args[0]);
  if (!n || *n <= 0 || *n > INT_MAX) return;  // beyond INT_MAX no pane has that many tabs
  auto selected = m->LM.SelectTab(static_cast<int>(*n - 1));
  if (!selected) return;
  m->BM.CurrentIdx = *selected;
  m->Mode = ModeNormal;
}

void NextTab(Model* m, const Args&) { selectBuffer(m, m->LM.CycleTab(+1)); }
void PreviousTab(Model* m, const Args&) { selectBuffer(m, m->LM.CycleTab(-1)); }

void NewBufferInSplit(Model* m, const Args&) { AddBuffer(m, true); }
void NewBufferAsTab(Model* m, const Args&) { AddBuffer(m, false); }

void ToggleNextSplit(Model* m, const Args&) { layout::SetOpposite(m->LM.CurrentSplit); }

void CloseBuffer(Model* m, const Args&) { RemoveActiveBuffer(m); }

ActionCallback MoveFocus(float horisontal, float vertical) {
  return [horisontal, vertical](Model* m, const Args&) { CycleActiveBuffer(m, horisontal, vertical); };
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
