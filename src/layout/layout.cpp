// The workspaces: which tree is active, insertion of new buffers, focus
// moves, tab switches and removal with re-numbering across all workspaces.
// Only InsertBuffer creates an entry; an operation that changes nothing
// leaves the entry as it was.
#include "layout/layout.hpp"

namespace tovra::layout {
namespace {

// The number of containers between the root and the active pane.
int activePaneDepth(const Container& root) {
  int depth = 0;
  for (const Container* c = root.ActiveChild().AsContainer(); c != nullptr; c = c->ActiveChild().AsContainer()) {
    ++depth;
  }
  return depth;
}

// The insert step: a plain tab, or a split whose new right or lower half
// holds the buffer and gets the focus.
ContainerNode insertIntoPane(ContainerBuffers pane, int bufferIdx, bool newNode, bool mayNest,
                             SplitType& currentSplit) {
  if (!newNode || pane.Buffers.empty() || !mayNest) {
    pane.Buffers.push_back(bufferIdx);
    pane.ActiveIdx = static_cast<int>(pane.Buffers.size()) - 1;
    return pane;
  }
  Container split;
  split.Split = currentSplit;
  SetOpposite(currentSplit);
  split.Children[0] = std::move(pane);
  split.Children[1] = ContainerBuffers{{bufferIdx}, 0};
  split.ActiveChildIdx = 1;
  return split;
}

int wrapPosition(int position, int length) { return ((position % length) + length) % length; }

}  // namespace

Workspace NewWorkspace() { return Workspace{}; }

bool Workspace::IsEmpty() const {
  for (const ContainerNode& child : RootContainer.Children) {
    if (isPopulated(child)) return false;
  }
  return true;
}

LayoutManager NewLayoutManager() {
  LayoutManager lm;
  lm.Workspaces.emplace(0, NewWorkspace());
  lm.ActiveIdx = 0;
  lm.CurrentSplit = SplitHorizontal;
  return lm;
}

Workspace* LayoutManager::ActiveWorkspace() {
  auto found = Workspaces.find(ActiveIdx);
  return found == Workspaces.end() ? nullptr : &found->second;
}

const Workspace* LayoutManager::ActiveWorkspace() const {
  auto found = Workspaces.find(ActiveIdx);
  return found == Workspaces.end() ? nullptr : &found->second;
}

const Workspace& LayoutManager::ActiveWorkspaceOrEmpty() const {
  static const Workspace empty = NewWorkspace();
  const Workspace* ws = ActiveWorkspace();
  return ws ? *ws : empty;
}

int LayoutManager::GetActiveBufferIdx() const {
  const Workspace* ws = ActiveWorkspace();
  return ws ? ws->RootContainer.GetActiveBufferIdx() : -1;
}

void LayoutManager::InsertBuffer(int bufferIdx, bool newNode) {
  Workspace& ws = Workspaces.try_emplace(ActiveIdx, NewWorkspace()).first->second;
  const bool mayNest = activePaneDepth(ws.RootContainer) < MaxSplitDepth;
  ws.RootContainer.WalkAndMutateActive([&](ContainerBuffers pane) {
    return insertIntoPane(std::move(pane), bufferIdx, newNode, mayNest, CurrentSplit);
  });
}

void LayoutManager::CycleActiveBuffer(float horisontal, float vertical) {
  if (horisontal == 0 && vertical == 0) return;
  // A workspace without an entry has no pane to move to.
  Workspace* ws = ActiveWorkspace();
  if (ws == nullptr) return;
  // The tree changes only when the focus moved.
  ws->RootContainer.NavigateContainer(horisontal, vertical);
}

int LayoutManager::RemoveActiveBufferAndReindex(int removedIdx) {
  Workspace* ws = ActiveWorkspace();
  if (ws == nullptr) return -1;
  Container& root = ws->RootContainer;
  if (!root.ContainsBufferIdx(removedIdx)) return root.GetActiveBufferIdx();

  root.ActivateBufferIdx(removedIdx);
  const SplitType oldSplit = root.Split;
  Container::RemoveResult removed = std::move(root).RemoveActive();

  if (removed.Node.IsEmptySlot() || removed.IsEmpty) {
    root = NewWorkspace().RootContainer;
  } else if (Container* newRoot = removed.Node.AsContainer()) {
    root = std::move(*newRoot);
  } else {
    Container rebuilt;
    rebuilt.Children[0] = std::move(removed.Node);
    rebuilt.Split = oldSplit;
    root = std::move(rebuilt);
  }

  // The buffer leaves the list after this: every workspace counts positions
  // in the shortened list.
  for (auto& [number, workspace] : Workspaces) workspace.RootContainer.DecrementIndicesAbove(removedIdx);
  return root.GetActiveBufferIdx();
}

int LayoutManager::SwitchWorkspace(int idx) {
  ActiveIdx = idx;
  return GetActiveBufferIdx();
}

std::optional<int> LayoutManager::SelectTab(int position) {
  Workspace* ws = ActiveWorkspace();
  if (ws == nullptr) return std::nullopt;
  // Work on a copy: the walk would leave an empty leaf in an empty workspace,
  // and nothing may change unless a tab is selected.
  Container copy = ws->RootContainer;
  std::optional<int> selected;
  copy.WalkAndMutateActive([&](ContainerBuffers pane) {
    if (position >= 0 && position < static_cast<int>(pane.Buffers.size())) {
      pane.ActiveIdx = position;
      selected = pane.Buffers[position];
    }
    return ContainerNode(std::move(pane));
  });
  if (selected) ws->RootContainer = std::move(copy);
  return selected;
}

std::optional<int> LayoutManager::CycleTab(int step) {
  Workspace* ws = ActiveWorkspace();
  if (ws == nullptr) return std::nullopt;
  std::optional<int> selected;
  ws->RootContainer.WalkAndMutateActive([&](ContainerBuffers pane) {
    const int length = static_cast<int>(pane.Buffers.size());
    if (length > 0) {
      pane.ActiveIdx = wrapPosition(pane.ActiveIdx + step, length);
      selected = pane.Buffers[pane.ActiveIdx];
    }
    return ContainerNode(std::move(pane));
  });
  return selected;
}

}  // namespace tovra::layout
