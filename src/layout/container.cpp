// Operations on one workspace tree: queries along the active path, the
// walk that replaces the active pane, focus moves, removal with collapse and
// re-numbering.
#include <algorithm>

#include "layout/layout.hpp"

namespace tovra::layout {
namespace {

// ActiveChildIdx is 0 or 1 by construction; any other value is read as 0 so
// that a damaged record cannot index past the two slots.
int activeSlotIdx(int activeChildIdx) { return activeChildIdx == 1 ? 1 : 0; }

bool leafHolds(const ContainerBuffers& leaf, int target) {
  return std::ranges::find(leaf.Buffers, target) != leaf.Buffers.end();
}

// Removes the active tab; the tab after it becomes active, or the new last
// tab when the last one went.
void removeActiveTab(ContainerBuffers& leaf) {
  const int length = static_cast<int>(leaf.Buffers.size());
  const int position = std::clamp(leaf.ActiveIdx, 0, length - 1);
  leaf.Buffers.erase(leaf.Buffers.begin() + position);
  const int newLength = length - 1;
  leaf.ActiveIdx = position;
  if (leaf.ActiveIdx >= newLength && newLength > 0) leaf.ActiveIdx = newLength - 1;
}

}  // namespace

ContainerNode& Container::ActiveChild() { return Children[activeSlotIdx(ActiveChildIdx)]; }

const ContainerNode& Container::ActiveChild() const { return Children[activeSlotIdx(ActiveChildIdx)]; }

ContainerNode& Container::SiblingChild() { return Children[1 - activeSlotIdx(ActiveChildIdx)]; }

int Container::GetActiveBufferIdx() const {
  const ContainerBuffers* leaf = ActiveLeaf();
  if (leaf == nullptr) return -1;
  const int length = static_cast<int>(leaf->Buffers.size());
  if (leaf->ActiveIdx < 0 || leaf->ActiveIdx >= length) return -1;
  return leaf->Buffers[leaf->ActiveIdx];
}

const ContainerBuffers* Container::ActiveLeaf() const {
  const ContainerNode& child = ActiveChild();
  if (const Container* c = child.AsContainer()) return c->ActiveLeaf();
  return child.AsLeaf();
}

bool Container::ContainsBufferIdx(int target) const {
  auto holds = [target](const ContainerNode& node) {
    if (const ContainerBuffers* leaf = node.AsLeaf()) return leafHolds(*leaf, target);
    if (const Container* c = node.AsContainer()) return c->ContainsBufferIdx(target);
    return false;
  };
  return holds(ActiveChild()) || holds(Children[0]) || holds(Children[1]);
}

void Container::WalkAndMutateActive(const LeafMutator& fn) {
  ContainerNode& slot = ActiveChild();
  if (Container* c = slot.AsContainer()) {
    c->WalkAndMutateActive(fn);
    return;
  }
  ContainerBuffers leaf;  // an empty slot offers a new empty leaf
  if (ContainerBuffers* existing = slot.AsLeaf()) leaf = std::move(*existing);
  slot = fn(std::move(leaf));
}

bool Container::NavigateContainer(float horisontal, float vertical) {
  if (Container* c = ActiveChild().AsContainer()) {
    if (c->NavigateContainer(horisontal, vertical)) return true;
  }
  int targetIdx = -1;
  if (horisontal != 0 && Split == SplitHorizontal) {
    if (horisontal < 0 && ActiveChildIdx == 1)
      targetIdx = 0;
    else if (horisontal > 0 && ActiveChildIdx == 0)
      targetIdx = 1;
  } else if (vertical != 0 && Split == SplitVertical) {
    if (vertical < 0 && ActiveChildIdx == 1)
      targetIdx = 0;
    else if (vertical > 0 && ActiveChildIdx == 0)
      targetIdx = 1;
  }
  if (targetIdx != -1 && isPopulated(Children[targetIdx])) {
    ActiveChildIdx = targetIdx;
    return true;
  }
  return false;
}

Container::RemoveResult Container::RemoveActive() && {
  ContainerNode& active = ActiveChild();
  // The active child went away: the sibling, when its slot is filled, takes
  // this container's place.
  auto collapse = [this]() -> RemoveResult {
    ContainerNode& sibling = SiblingChild();
    if (sibling.IsEmptySlot()) return {ContainerNode{}, true};
    return {std::move(sibling), false};
  };
  if (ContainerBuffers* leaf = active.AsLeaf()) {
    if (leaf->Buffers.empty()) return {ContainerNode{}, true};
    removeActiveTab(*leaf);
    if (leaf->Buffers.empty()) return collapse();
    return {ContainerNode(std::move(*this)), false};
  }
  if (Container* child = active.AsContainer()) {
    RemoveResult inner = std::move(*child).RemoveActive();
    if (inner.IsEmpty) return collapse();
    active = std::move(inner.Node);
    return {ContainerNode(std::move(*this)), false};
  }
  return {ContainerNode{}, true};
}

bool Container::ActivateBufferIdx(int target) {
  for (int i = 0; i < 2; ++i) {
    ContainerNode& child = Children[i];
    if (ContainerBuffers* leaf = child.AsLeaf()) {
      auto found = std::ranges::find(leaf->Buffers, target);
      if (found == leaf->Buffers.end()) continue;
      leaf->ActiveIdx = static_cast<int>(found - leaf->Buffers.begin());
      ActiveChildIdx = i;
      return true;
    }
    if (Container* c = child.AsContainer()) {
      if (!c->ActivateBufferIdx(target)) continue;
      ActiveChildIdx = i;
      return true;
    }
  }
  return false;
}

void Container::DecrementIndicesAbove(int threshold) {
  for (ContainerNode& child : Children) {
    if (ContainerBuffers* leaf = child.AsLeaf()) {
      for (int& idx : leaf->Buffers) {
        if (idx > threshold) --idx;
      }
    } else if (Container* c = child.AsContainer()) {
      c->DecrementIndicesAbove(threshold);
    }
  }
}

}  // namespace tovra::layout
