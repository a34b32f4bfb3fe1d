#pragma once
// Numbered workspaces, each a binary tree of split containers whose leaves are
// panes with tabs of buffer indices. The layout knows buffer indices only; it
// never sees a buffer.
//
// Tree shape kept by every operation here:
//   - the root holds the tree in child 0; its child 1 stays empty and its
//     ActiveChildIdx stays 0;
//   - every container below the root has both children filled;
//   - every leaf has at least one tab with ActiveIdx in range, except an empty
//     leaf (ActiveIdx 0) standing as the root's child 0;
//   - each buffer index stands in at most one leaf of all workspaces.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <variant>
#include <vector>

#include "core/fields.hpp"

namespace tovra::layout {

// How a container divides its area between its two children, 0 or 1 in the
// exit dump. Held in a bool, so no third value can be built: any integer
// converts to one of the two.
enum SplitType : bool {
  SplitHorizontal = false,  // side by side: child 0 left, child 1 right
  SplitVertical = true,     // stacked: child 0 on top, child 1 below
};

// SplitHorizontal becomes SplitVertical and SplitVertical SplitHorizontal.
void SetOpposite(SplitType& split);

struct Container;

// A pane: buffer indices in tab order and the position of the active tab.
struct ContainerBuffers {
  std::vector<int> Buffers;
  int ActiveIdx = 0;

  bool operator==(const ContainerBuffers&) const = default;

  static constexpr auto Fields = std::make_tuple(core::Field{"Buffers", &ContainerBuffers::Buffers},
                                                 core::Field{"ActiveIdx", &ContainerBuffers::ActiveIdx});
};

// One child slot of a container: empty, an inner Container or a leaf. A slot
// owns its node; copying a node copies the whole subtree.
class ContainerNode {
 public:
  ContainerNode() = default;  // empty slot
  ContainerNode(ContainerBuffers leaf);
  ContainerNode(Container container);
  ContainerNode(const ContainerNode& other);
  ContainerNode& operator=(const ContainerNode& other);
  ContainerNode(ContainerNode&&) noexcept = default;
  // Safe also when other lies inside this node's own subtree.
  ContainerNode& operator=(ContainerNode&& other) noexcept;
  ~ContainerNode();

  bool IsEmptySlot() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsContainer() const { return std::holds_alternative<std::unique_ptr<Container>>(value_); }
  bool IsLeaf() const { return std::holds_alternative<ContainerBuffers>(value_); }

  // nullptr when the slot holds the other kind or nothing.
  Container* AsContainer();
  const Container* AsContainer() const;
  ContainerBuffers* AsLeaf();
  const ContainerBuffers* AsLeaf() const;

  // Calls fn(std::monostate), fn(const Container&) or fn(const ContainerBuffers&).
  template <class Fn>
  decltype(auto) Visit(Fn&& fn) const;

  bool operator==(const ContainerNode& other) const;

 private:
  using Value = std::variant<std::monostate, std::unique_ptr<Container>, ContainerBuffers>;
  static Value clone(const ContainerNode& node);
  Value value_;
};

// Changes the active pane: receives it and returns the node that takes its
// slot (the same leaf, changed or not, or a new container).
using LeafMutator = std::function<ContainerNode(ContainerBuffers)>;

// An inner node: two child slots, a split and the child on the active path.
struct Container {
  std::array<ContainerNode, 2> Children;
  SplitType Split = SplitHorizontal;
  int ActiveChildIdx = 0;

  bool operator==(const Container&) const = default;

  ContainerNode& ActiveChild();
  const ContainerNode& ActiveChild() const;
  // The slot facing the active one.
  ContainerNode& SiblingChild();

  // The buffer index at the end of the active path, or -1.
  int GetActiveBufferIdx() const;
  // The pane at the end of the active path, or nullptr when the path ends
  // at an empty slot.
  const ContainerBuffers* ActiveLeaf() const;
  // Whether any leaf of the subtree holds target.
  bool ContainsBufferIdx(int target) const;
  // Replaces the pane at the end of the active path by fn(pane); where the
  // path ends at an empty slot, fn gets a new empty leaf and its result is
  // stored even when it is that empty leaf unchanged.
  void WalkAndMutateActive(const LeafMutator& fn);
  // One step of a focus move, made by the innermost container on the active
  // path that can make it; changes the tree in place. Only the signs count.
  // Answers whether the focus moved; when it did not, nothing changed.
  bool NavigateContainer(float horisontal, float vertical);

  struct RemoveResult {
    ContainerNode Node;  // what takes this container's place
    bool IsEmpty = false;
  };
  // Removes the active tab of the active pane and collapses what became
  // empty. Consumes the container: the result's Node is it, changed, or the
  // sibling that takes its place, or an empty slot.
  RemoveResult RemoveActive() &&;

  // Makes the first tab holding target the end of the active path. Answers
  // false, changing nothing, when no leaf holds target.
  bool ActivateBufferIdx(int target);
  // Lowers by 1 every index above threshold in every leaf of the subtree
  // (active positions stay).
  void DecrementIndicesAbove(int threshold);

  static constexpr auto Fields =
      std::make_tuple(core::Field{"Children", &Container::Children}, core::Field{"Split", &Container::Split},
                      core::Field{"ActiveChildIdx", &Container::ActiveChildIdx});
};

// False for an empty slot and for a leaf without tabs; a container is
// populated when either child is.
bool isPopulated(const ContainerNode& node);

// The number of filled slots (an empty leaf counts).
int NonNilLen(std::span<const ContainerNode> nodes);

struct Workspace {
  Container RootContainer;

  // True when no leaf of the tree holds an index.
  bool IsEmpty() const;
  bool operator==(const Workspace&) const = default;

  static constexpr auto Fields = std::make_tuple(core::Field{"RootContainer", &Workspace::RootContainer});
};

// A root with two empty slots, SplitHorizontal, ActiveChildIdx 0.
Workspace NewWorkspace();

// The deepest a pane may lie below the root. Far past this every pane is
// zero cells wide or high on any screen, and a deeper tree would only make
// the walks slow and their recursion deep; a split asked for there becomes a
// new tab instead.
inline constexpr int MaxSplitDepth = 64;

struct LayoutManager {
  std::map<int, Workspace> Workspaces;  // by number; ActiveIdx may have no entry
  int ActiveIdx = 0;
  SplitType CurrentSplit = SplitHorizontal;  // the split the next new split gets

  // The active workspace's entry, or nullptr; never creates one.
  Workspace* ActiveWorkspace();
  const Workspace* ActiveWorkspace() const;
  // The active workspace's entry, or an empty workspace when it has none.
  const Workspace& ActiveWorkspaceOrEmpty() const;

  // -1 when the active workspace has no entry or no pane; never creates one.
  int GetActiveBufferIdx() const;
  // Puts bufferIdx into the active pane as a new tab or, with newNode and a
  // non-empty pane above MaxSplitDepth, in a new split that gets the focus.
  // Creates the active workspace's entry when it has none.
  void InsertBuffer(int bufferIdx, bool newNode);
  // Moves the focus to the neighbouring pane in that direction, if any.
  void CycleActiveBuffer(float horisontal, float vertical);
  // Takes removedIdx out of the active workspace, lowers every index above it
  // in every workspace, and answers the new active index or -1. An index the
  // active workspace does not hold changes nothing.
  int RemoveActiveBufferAndReindex(int removedIdx);

  // Makes workspace idx active (no entry is created) and answers its active
  // buffer index or -1.
  int SwitchWorkspace(int idx);
  // Makes the tab at position (from 0) of the active pane active. Changes
  // nothing, and answers nothing, unless the active workspace has an entry
  // and the position is a tab of its active pane; else answers the index.
  std::optional<int> SelectTab(int position);
  // Moves the active pane's tab by step (+1 next, -1 previous), wrapping.
  // With an entry for the active workspace the tree is walked and kept even
  // when the pane has no tab (the walk then leaves an empty leaf). Answers
  // the newly active index when there was a tab to move to.
  std::optional<int> CycleTab(int step);

  static constexpr auto Fields = std::make_tuple(core::Field{"Workspaces", &LayoutManager::Workspaces},
                                                 core::Field{"ActiveIdx", &LayoutManager::ActiveIdx},
                                                 core::Field{"CurrentSplit", &LayoutManager::CurrentSplit});
};

// Workspace 0 empty and active, CurrentSplit SplitHorizontal.
LayoutManager NewLayoutManager();

template <class Fn>
decltype(auto) ContainerNode::Visit(Fn&& fn) const {
  if (const auto* c = AsContainer()) return std::forward<Fn>(fn)(*c);
  if (const auto* leaf = AsLeaf()) return std::forward<Fn>(fn)(*leaf);
  return std::forward<Fn>(fn)(std::monostate{});
}

}  // namespace tovra::layout
