/*
 * Pins down the layout tree, mostly by comparing whole trees. A workspace's root container keeps
 * its content in slot 0: nothing, a leaf with buffer indices and an active position, or a split
 * whose two slots hold leaves or further splits. Following the active slots down from the root
 * leads to one pane, and inserting, removing, focusing and cycling tabs start from there.
 * LayoutManager finds the tree in a map by ActiveIdx; inserting may add an entry to that map, but
 * lookups and moves must not. Leaf, Split, Inner and Root build the trees, with the active
 * position as their last argument where one is given.
 */
#include "layout/layout.hpp"

#include <gtest/gtest.h>

#include "layout/trees.hpp"

namespace tovra::layout {
namespace {

// Workspace 0 after inserting 1 as a tab, 2 in a split, 3 in a split: the
// right half of a side-by-side split is stacked [2] over [3]; focus on 3.
LayoutManager threePanes() {
  LayoutManager lm = NewLayoutManager();
  lm.InsertBuffer(1, false);
  // SplitHorizontal, the starting value, puts panes side by side, and each split made toggles the
  // direction; that is why the next one stacks.
  lm.InsertBuffer(2, true);
  lm.InsertBuffer(3, true);
  return lm;
}

// Bypasses InsertBuffer, so CurrentSplit is still SplitHorizontal whatever splits the given tree
// contains.
LayoutManager withRoot(Container root) {
  LayoutManager lm = NewLayoutManager();
  lm.Workspaces[0].RootContainer = std::move(root);
  return lm;
}

// Workspace 0 has an entry but no pane. Later tests tell this state from a workspace number that
// has no entry at all.
TEST(Layout, NewLayoutManagerHasOneEmptyWorkspace) {
  LayoutManager lm = NewLayoutManager();
  ASSERT_EQ(lm.Workspaces.size(), 1u);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Container{});
  EXPECT_TRUE(lm.Workspaces.at(0).IsEmpty());
  EXPECT_EQ(lm.ActiveIdx, 0);
  EXPECT_EQ(lm.CurrentSplit, SplitHorizontal);
  EXPECT_EQ(lm.GetActiveBufferIdx(), -1);
}

TEST(Layout, InsertTabsAndAlternatingSplits) {
  LayoutManager lm = NewLayoutManager();
  lm.InsertBuffer(1, false);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Leaf({1})));
  EXPECT_EQ(lm.GetActiveBufferIdx(), 1);
  EXPECT_EQ(lm.CurrentSplit, SplitHorizontal);

  lm.InsertBuffer(2, true);
  // The old pane goes to slot 0 and the new one to slot 1, which becomes active.
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Split(Leaf({1}), Leaf({2}), SplitHorizontal, 1)));
  EXPECT_EQ(lm.CurrentSplit, SplitVertical);

  // Only the active pane is split: [2] gives way to a stack of 2 over 3, while [1] keeps its half.
  lm.InsertBuffer(3, true);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer,
            Root(Split(Leaf({1}), Split(Leaf({2}), Leaf({3}), SplitVertical, 1), SplitHorizontal, 1)));
  EXPECT_EQ(lm.CurrentSplit, SplitHorizontal);
  EXPECT_EQ(lm.GetActiveBufferIdx(), 3);
}

// The active tab does not decide the place: with [1, 3] at position 0, buffer 4 goes to position 2
// and becomes active.
TEST(Layout, InsertPlainTabGoesAfterTheLastTab) {
  LayoutManager lm = withRoot(Root(Leaf({1, 3}, 0)));
  lm.InsertBuffer(4, false);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Leaf({1, 3, 4}, 2)));
  EXPECT_EQ(lm.GetActiveBufferIdx(), 4);
}

// Splitting an empty place would leave a half without buffers, so the request for a new node is
// ignored. As no split is made, CurrentSplit must stay SplitVertical. The first row also shows
// that InsertBuffer creates the missing entry, here for workspace 4, without touching workspace 0.
TEST(Layout, InsertWithNewNodeIntoAnEmptyPlaceMakesATabNotASplit) {
  struct Case {
    const char* name;
    bool hasEntry;
    Container root;
  };
  const Case cases[] = {
      {"no entry", false, {}},
      {"empty entry", true, {}},
      {"empty leaf at the root", true, Root(Leaf({}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutManager lm = NewLayoutManager();
    lm.ActiveIdx = 4;
    lm.CurrentSplit = SplitVertical;
    if (c.hasEntry) lm.Workspaces[4].RootContainer = c.root;
    lm.InsertBuffer(7, true);
    ASSERT_TRUE(lm.Workspaces.contains(4));
    EXPECT_EQ(lm.Workspaces.at(4).RootContainer, Root(Leaf({7})));
    EXPECT_EQ(lm.CurrentSplit, SplitVertical);
    EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Container{});
  }
}

// The direction is used before it is toggled: starting at SplitVertical gives a vertical split and
// leaves SplitHorizontal for the next.
TEST(Layout, SplitUsesTheCurrentSplitAndTogglesIt) {
  LayoutManager lm = withRoot(Root(Leaf({1})));
  lm.CurrentSplit = SplitVertical;
  lm.InsertBuffer(2, true);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Split(Leaf({1}), Leaf({2}), SplitVertical, 1)));
  EXPECT_EQ(lm.CurrentSplit, SplitHorizontal);
}

TEST(Layout, SetOppositeSwapsTheTwoSplits) {
  const std::pair<SplitType, SplitType> cases[] = {
      {SplitHorizontal, SplitVertical},
      {SplitVertical, SplitHorizontal},
  };
  for (auto [in, out] : cases) {
    SplitType s = in;
    SetOpposite(s);
    EXPECT_EQ(s, out) << int(in);
  }
}

TEST(Layout, FocusMovesAlongTheActivePathOfTheSibling) {
  LayoutManager lm = threePanes();
  const Container before = lm.Workspaces.at(0).RootContainer;
  struct Step {
    float horisontal, vertical;
    int activeAfter;
  };
  const Step steps[] = {
      {0, 1, 3},                 // already the lower child, no stacked container above
      {-1, 0, 1},                // the stacked container cannot move left; its parent does
      {1, 0, 3},                 // back to the right half as it was left: 3, not 2
      {0, -1, 2},                // up inside the stacked container
      {0, -1, 2},                // nothing above
      {-1, 0, 1}, {-1, 0, 1},    // no wrap-around at the edge
      {0, 1, 1},  {0.5f, 0, 2},  // only the sign counts
      {0, 7, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.horisontal << "," << s.vertical);
    lm.CycleActiveBuffer(s.horisontal, s.vertical);
    EXPECT_EQ(lm.GetActiveBufferIdx(), s.activeAfter);
  }
  // Back where it started: only ActiveChildIdx fields moved.
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, before);
}

// (0, 0) has no direction, and pane 3 is at the lower right, so down and right lead nowhere.
// Comparing the whole map also catches an entry created while moving in workspace 3, which has
// none.
TEST(Layout, MovesThatCannotHappenChangeAndCreateNothing) {
  LayoutManager lm = threePanes();
  const auto before = lm.Workspaces;
  lm.CycleActiveBuffer(0, 0);
  lm.CycleActiveBuffer(0, 1);
  lm.CycleActiveBuffer(1, 0);
  EXPECT_EQ(lm.Workspaces, before);

  lm.ActiveIdx = 3;
  // The first pair names its type so that the list's element type can be deduced; the bare braces
  // then convert to it.
  for (auto [h, v] : {std::pair{-1.f, 0.f}, {1.f, 0.f}, {0.f, -1.f}, {0.f, 1.f}}) lm.CycleActiveBuffer(h, v);
  EXPECT_EQ(lm.Workspaces, before);
  EXPECT_EQ(lm.GetActiveBufferIdx(), -1);
}

// Entering the empty leaf would leave no active buffer, so the call reports false and the active
// slot stays 0.
TEST(Layout, FocusNeverEntersASiblingWithoutBuffers) {
  Container root = Root(Split(Leaf({1}), Leaf({}), SplitHorizontal, 0));
  const Container before = root;
  EXPECT_FALSE(root.NavigateContainer(1, 0));
  EXPECT_EQ(root, before);
}

// The active position stays unless it falls off the end: [1, 4, 5] at 1 becomes [1, 5] at 1, while
// [1, 4] at 1 becomes [1] at 0. When a pane of a split is emptied, its sibling moves up one level
// with its own active positions intact. IsEmpty is set when no node is left to store.
TEST(Layout, RemoveActiveShortensOrCollapses) {
  struct Case {
    const char* name;
    Container root;
    ContainerNode node;
    bool isEmpty;
  };
  const Case cases[] = {
      {"middle tab: the next one becomes active", Root(Leaf({1, 4, 5}, 1)), Root(Leaf({1, 5}, 1)), false},
      {"last tab: the new last one becomes active", Root(Leaf({1, 4}, 1)), Root(Leaf({1}, 0)), false},
      {"first tab", Root(Leaf({4, 1}, 0)), Root(Leaf({1}, 0)), false},
      {"emptied pane: its sibling takes the container's place", Root(Split(Leaf({1}), Leaf({2}), SplitHorizontal, 1)),
       Root(Leaf({1})), false},
      {"emptied left pane", Root(Split(Leaf({1}), Leaf({2, 3}, 1), SplitVertical, 0)), Root(Leaf({2, 3}, 1)), false},
      {"nested: the stacked pair collapses into its upper pane",
       Root(Split(Leaf({1}), Split(Leaf({2}), Leaf({3}), SplitVertical, 1), SplitHorizontal, 1)),
       Root(Split(Leaf({1}), Leaf({2}), SplitHorizontal, 1)), false},
      {"nested: a whole subtree survives as the sibling",
       Root(Split(Leaf({1}), Split(Leaf({2}), Leaf({3}), SplitVertical, 1), SplitHorizontal, 0)),
       Root(Split(Leaf({2}), Leaf({3}), SplitVertical, 1)), false},
      {"the only tab", Root(Leaf({1})), ContainerNode{}, true},
      {"an empty leaf", Root(Leaf({})), ContainerNode{}, true},
      {"no pane at all", Container{}, ContainerNode{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Container root = c.root;
    // RemoveActive is called on an rvalue and hands back the node to store, so each case gives up
    // a copy and the table stays intact.
    Container::RemoveResult got = std::move(root).RemoveActive();
    EXPECT_EQ(got.Node, c.node);
    EXPECT_EQ(got.IsEmpty, c.isEmpty);
  }
}

TEST(Layout, RemoveActiveReturnsAFilledSiblingEvenWithoutBuffers) {
  // Only whether the sibling's slot is filled counts.
  Container c = Inner(Leaf({1}), Leaf({}), SplitHorizontal, 0);
  Container::RemoveResult got = std::move(c).RemoveActive();
  // Called on an inner container, the collapse returns the bare sibling. IsEmpty is false because
  // there is a node to keep, unlike an empty leaf that stands alone under the root.
  EXPECT_EQ(got.Node, Leaf({}));
  EXPECT_FALSE(got.IsEmpty);
}

// The entry survives with the same empty tree a new manager starts with, so the next insertion
// makes a plain tab there.
TEST(Layout, RemoveAndReindexTheOnlyBufferLeavesAnEmptyEntry) {
  LayoutManager lm = NewLayoutManager();
  lm.InsertBuffer(1, false);
  EXPECT_EQ(lm.RemoveActiveBufferAndReindex(1), -1);
  ASSERT_TRUE(lm.Workspaces.contains(0));
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Container{});
  EXPECT_TRUE(lm.Workspaces.at(0).IsEmpty());
}

TEST(Layout, RemoveAndReindexRenumbersEveryWorkspace) {
  LayoutManager lm = withRoot(Root(Leaf({1, 2, 4}, 1)));
  lm.Workspaces[1].RootContainer = Root(Leaf({3, 5}));
  // Removing 2 leaves [1, 4] at position 1, and renumbering turns that into [1, 3]. The answer is
  // the active index after renumbering, so 3 and not 4.
  EXPECT_EQ(lm.RemoveActiveBufferAndReindex(2), 3);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Leaf({1, 3}, 1)));
  EXPECT_EQ(lm.Workspaces.at(1).RootContainer, Root(Leaf({2, 4})));
}

TEST(Layout, RemoveAndReindexActivatesTheRemovedTabFirst) {
  // 2 sits in an inactive pane behind an inactive tab; the focus ends in
  // that pane, on the tab that followed it.
  LayoutManager lm = withRoot(Root(Split(Leaf({1, 2, 5}, 0), Leaf({3, 4}, 1), SplitHorizontal, 1)));
  lm.Workspaces[2].RootContainer = Root(Leaf({6}));
  // Activating 2 first moves the focus to the left pane; the removal leaves [1, 5] at position 1,
  // and renumbering makes it [1, 4], hence the answer 4. The right pane loses the focus but keeps
  // its position while [3, 4] becomes [2, 3]. In workspace 2, 6 becomes 5.
  EXPECT_EQ(lm.RemoveActiveBufferAndReindex(2), 4);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Split(Leaf({1, 4}, 1), Leaf({2, 3}, 1), SplitHorizontal, 0)));
  EXPECT_EQ(lm.Workspaces.at(2).RootContainer, Root(Leaf({5})));
}

// The -1 speaks for the active workspace alone. Stopping there would leave workspace 1 with index
// 3, one too high once buffer 2 is gone.
TEST(Layout, RemoveAndReindexOfTheLastPaneStillRenumbersTheOthers) {
  LayoutManager lm = withRoot(Root(Leaf({2})));
  lm.Workspaces[1].RootContainer = Root(Leaf({1, 3}, 1));
  EXPECT_EQ(lm.RemoveActiveBufferAndReindex(2), -1);
  EXPECT_TRUE(lm.Workspaces.at(0).IsEmpty());
  EXPECT_EQ(lm.Workspaces.at(1).RootContainer, Root(Leaf({1, 2}, 1)));
}

// Where nothing is removed, nothing may be renumbered either, so the whole map must stay equal.
// The answer is then the unchanged active index: 2 in workspace 0, and -1 for workspace 6. In the
// last row buffer 1 does exist in workspace 0, but only the active workspace is searched.
TEST(Layout, RemoveAndReindexOfAnIndexNotInTheActiveWorkspaceChangesNothing) {
  struct Case {
    const char* name;
    int activeIdx;
    int removed;
    int answer;
  };
  const Case cases[] = {
      {"held by another workspace only", 0, 3, 2},
      {"held by no workspace", 0, 9, 2},
      {"active workspace without an entry", 6, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutManager lm = withRoot(Root(Split(Leaf({1}), Leaf({2}), SplitHorizontal, 1)));
    lm.Workspaces[1].RootContainer = Root(Leaf({3}));
    lm.ActiveIdx = c.activeIdx;
    const auto before = lm.Workspaces;
    EXPECT_EQ(lm.RemoveActiveBufferAndReindex(c.removed), c.answer);
    EXPECT_EQ(lm.Workspaces, before);
  }
}

TEST(Layout, GetActiveBufferIdxOfAMissingWorkspaceCreatesNoEntry) {
  LayoutManager lm = threePanes();
  lm.ActiveIdx = 5;
  EXPECT_EQ(lm.GetActiveBufferIdx(), -1);
  EXPECT_FALSE(lm.Workspaces.contains(5));
  // Switching sets ActiveIdx and answers with the buffer active in the workspace it enters.
  EXPECT_EQ(lm.SwitchWorkspace(0), 3);
  EXPECT_EQ(lm.ActiveIdx, 0);
}

// In the last row, slot 1 of the outer split leads to the stack, whose slot 0 holds 2. A path that
// ends without a tab gives -1, so check the answer before using it as an index.
TEST(Layout, GetActiveBufferIdxAlongThePath) {
  const std::pair<Container, int> cases[] = {
      {Container{}, -1},
      {Root(Leaf({})), -1},
      {Root(Leaf({4, 5}, 1)), 5},
      {Root(Leaf({4, 5}, 2)), -1},  // a position past the list reads as no tab
      {Root(Split(Leaf({1}), Split(Leaf({2}), Leaf({3}), SplitVertical, 0), SplitHorizontal, 1)), 2},
  };
  for (const auto& [root, want] : cases) EXPECT_EQ(root.GetActiveBufferIdx(), want) << Describe(root);
}

TEST(Layout, ActivateBufferIdxPointsEveryContainerTowardsTheTab) {
  Container root = Inner(Leaf({1}), Split(Leaf({2}), Leaf({3, 8}), SplitVertical, 0), SplitHorizontal, 0);
  // Both containers on the way have to turn from slot 0 to slot 1; changing just the inner one
  // would leave the focus on buffer 1.
  EXPECT_TRUE(root.ActivateBufferIdx(3));
  EXPECT_EQ(root, Inner(Leaf({1}), Split(Leaf({2}), Leaf({3, 8}), SplitVertical, 1), SplitHorizontal, 1));
  EXPECT_EQ(root.GetActiveBufferIdx(), 3);

  EXPECT_TRUE(root.ActivateBufferIdx(8));
  EXPECT_EQ(root.GetActiveBufferIdx(), 8);

  // A failed search must not leave part of the path switched, so the whole tree is compared.
  const Container before = root;
  EXPECT_FALSE(root.ActivateBufferIdx(9));
  EXPECT_EQ(root, before);
}

// The active path leads to 2 alone; 1, 3 and 4 lie beside it and must be found all the same.
TEST(Layout, ContainsBufferIdxSeesEveryLeaf) {
  const Container root = Root(Split(Leaf({1, 4}), Split(Leaf({2}), Leaf({3}), SplitVertical, 0), SplitHorizontal, 1));
  for (int idx : {1, 2, 3, 4}) EXPECT_TRUE(root.ContainsBufferIdx(idx)) << idx;
  for (int idx : {0, 5, -1}) EXPECT_FALSE(root.ContainsBufferIdx(idx)) << idx;
  EXPECT_FALSE(Container{}.ContainsBufferIdx(0));
}

// Indices strictly above 2 drop by one: 5 becomes 4, 3 becomes 2 and 6 becomes 5, while 1 and 2
// stay. The two equal 2s come from renumbering without removing buffer 2 first. Active positions
// count places in a list, not buffers, so they must not shift.
TEST(Layout, DecrementIndicesAboveKeepsActivePositions) {
  Container root = Root(Split(Leaf({1, 5, 3}, 2), Leaf({2, 6}, 1), SplitVertical, 1));
  root.DecrementIndicesAbove(2);
  EXPECT_EQ(root, Root(Split(Leaf({1, 4, 2}, 2), Leaf({2, 5}, 1), SplitVertical, 1)));
}

// A filled slot is not enough: some leaf below the node must hold a buffer, so a split of two
// empty leaves counts as empty. Workspace::IsEmpty has to give the exact opposite for the node in
// slot 0.
TEST(Layout, PopulatedAndEmpty) {
  const std::pair<ContainerNode, bool> cases[] = {
      {ContainerNode{}, false},
      {Leaf({}), false},
      {Leaf({1}), true},
      {Split(Leaf({}), Leaf({}), SplitHorizontal, 0), false},
      {Split(Leaf({}), Leaf({2}), SplitHorizontal, 0), true},
  };
  for (const auto& [node, want] : cases) {
    EXPECT_EQ(isPopulated(node), want) << Describe(node);
    Workspace ws{Container{}};
    ws.RootContainer.Children[0] = node;
    EXPECT_EQ(ws.IsEmpty(), !want) << Describe(node);
  }
}

TEST(Layout, WalkAndMutateActiveStoresWhatTheFunctionReturns) {
  // An empty slot gets a fresh empty leaf, kept even when returned unchanged.
  Container root;
  // Counts the calls, because the expectation inside the function would go unnoticed if it never
  // ran.
  int calls = 0;
  root.WalkAndMutateActive([&](ContainerBuffers leaf) {
    ++calls;
    EXPECT_EQ(leaf, ContainerBuffers{});
    return ContainerNode(std::move(leaf));
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(root, Root(Leaf({})));

  // The pane at the end of the path is handed over and replaced.
  root = Root(Split(Leaf({1}), Leaf({2, 3}, 0), SplitHorizontal, 1));
  // The leaf arrives by value, so the new position reaches the tree through the returned node
  // alone.
  root.WalkAndMutateActive([](ContainerBuffers leaf) {
    EXPECT_EQ(leaf, (ContainerBuffers{{2, 3}, 0}));
    leaf.ActiveIdx = 1;
    return ContainerNode(std::move(leaf));
  });
  EXPECT_EQ(root, Root(Split(Leaf({1}), Leaf({2, 3}, 1), SplitHorizontal, 1)));
}

// Decrementing above 0 turns the original's active 3 into 2; a copy that shared nodes would show 2
// as well.
TEST(Layout, CopiesAreDeep) {
  LayoutManager lm = threePanes();
  const auto copy = lm.Workspaces;
  lm.Workspaces.at(0).RootContainer.DecrementIndicesAbove(0);
  EXPECT_EQ(copy.at(0).RootContainer.GetActiveBufferIdx(), 3);
  EXPECT_NE(copy, lm.Workspaces);
}

// The source lies inside the tree that the assignment replaces. It has to be taken out before the
// old content is destroyed, or it would be destroyed along with its parent.
TEST(Layout, ANodeCanTakeThePlaceOfItsOwnParent) {
  ContainerNode byMove = Split(Leaf({1}), Split(Leaf({2}), Leaf({3}), SplitVertical, 1), SplitHorizontal, 1);
  byMove = std::move(byMove.AsContainer()->Children[1]);
  EXPECT_EQ(byMove, Split(Leaf({2}), Leaf({3}), SplitVertical, 1));
  byMove = std::move(byMove.AsContainer()->Children[0]);
  EXPECT_EQ(byMove, Leaf({2}));

  ContainerNode byCopy = Split(Leaf({1}), Split(Leaf({2}), Leaf({3}), SplitVertical, 1), SplitHorizontal, 1);
  // Copying has the same overlap: the source must be copied in full before the target lets go of
  // its old tree.
  byCopy = byCopy.AsContainer()->Children[1];
  EXPECT_EQ(byCopy, Split(Leaf({2}), Leaf({3}), SplitVertical, 1));
  byCopy = byCopy.AsContainer()->Children[0];
  EXPECT_EQ(byCopy, Leaf({2}));
}

// SelectTab takes a position and answers with a buffer index: position 2 of [1, 2, 3] gives 3. A
// position outside the list gives nullopt and leaves the selection as it was.
TEST(Layout, SelectTabChangesOnlyWhenATabIsSelected) {
  LayoutManager lm = withRoot(Root(Leaf({1, 2, 3}, 0)));
  EXPECT_EQ(lm.SelectTab(2), 3);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Leaf({1, 2, 3}, 2)));
  EXPECT_EQ(lm.SelectTab(3), std::nullopt);
  EXPECT_EQ(lm.SelectTab(-1), std::nullopt);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Leaf({1, 2, 3}, 2)));

  lm.Workspaces[1];  // an entry without a pane stays without one
  lm.ActiveIdx = 1;
  EXPECT_EQ(lm.SelectTab(0), std::nullopt);
  EXPECT_EQ(lm.Workspaces.at(1).RootContainer, Container{});
  lm.ActiveIdx = 2;
  EXPECT_EQ(lm.SelectTab(0), std::nullopt);
  EXPECT_FALSE(lm.Workspaces.contains(2));
}

// From position 0, one step back wraps to position 2, buffer 3; one step forward wraps to buffer
// 1, and the next reaches buffer 2.
TEST(Layout, CycleTabWrapsBothWays) {
  LayoutManager lm = withRoot(Root(Leaf({1, 2, 3}, 0)));
  EXPECT_EQ(lm.CycleTab(-1), 3);
  EXPECT_EQ(lm.CycleTab(1), 1);
  EXPECT_EQ(lm.CycleTab(1), 2);
  EXPECT_EQ(lm.Workspaces.at(0).RootContainer, Root(Leaf({1, 2, 3}, 1)));

  // With an entry but no pane the walk's empty leaf is kept; without an
  // entry nothing happens.
  lm.Workspaces[1];
  lm.ActiveIdx = 1;
  EXPECT_EQ(lm.CycleTab(1), std::nullopt);
  // SelectTab leaves such an entry without a pane; here an empty leaf appears, and IsEmpty must
  // still hold with it in place.
  EXPECT_EQ(lm.Workspaces.at(1).RootContainer, Root(Leaf({})));
  EXPECT_TRUE(lm.Workspaces.at(1).IsEmpty());
  lm.ActiveIdx = 2;
  EXPECT_EQ(lm.CycleTab(1), std::nullopt);
  EXPECT_FALSE(lm.Workspaces.contains(2));
}

// A missing workspace can be read in two ways: ActiveWorkspaceOrEmpty gives an empty one to read
// from, while ActiveWorkspace gives null, so its callers have to check.
TEST(Layout, ActiveWorkspaceOrEmptyNeverCreatesAnEntry) {
  LayoutManager lm = threePanes();
  EXPECT_EQ(lm.ActiveWorkspaceOrEmpty().RootContainer.GetActiveBufferIdx(), 3);
  lm.ActiveIdx = 8;
  EXPECT_TRUE(lm.ActiveWorkspaceOrEmpty().IsEmpty());
  EXPECT_EQ(lm.ActiveWorkspace(), nullptr);
  EXPECT_FALSE(lm.Workspaces.contains(8));
}

// The containers between the root and the active pane, and that pane.
std::pair<int, const ContainerBuffers*> activeDepth(const Container& root) {
  int depth = 0;
  const Container* c = &root;
  // The root is not counted: a lone pane has depth 0, and one split gives 1. The returned pointer
  // refers into the given tree, so call this again after a change.
  while (const Container* inner = c->ActiveChild().AsContainer()) {
    c = inner;
    ++depth;
  }
  return {depth, c->ActiveChild().AsLeaf()};
}

TEST(Layout, SplitsStopNestingAtTheDepthLimitAndBecomeTabs) {
  LayoutManager lm = NewLayoutManager();
  lm.InsertBuffer(1, false);
  const int extra = 10;
  // Buffers 2 to MaxSplitDepth + 1 each split one level deeper; the ten after them join the
  // deepest pane as tabs. With a limit of 4, say, buffers 2 to 5 would split and 6 to 15 would
  // join 5, making eleven tabs with the last at position 10, the value of extra.
  for (int i = 2; i <= MaxSplitDepth + 1 + extra; ++i) lm.InsertBuffer(i, true);

  auto [depth, pane] = activeDepth(lm.Workspaces.at(0).RootContainer);
  EXPECT_EQ(depth, MaxSplitDepth);
  std::vector<int> deepest{MaxSplitDepth + 1};
  for (int i = MaxSplitDepth + 2; i <= MaxSplitDepth + 1 + extra; ++i) deepest.push_back(i);
  EXPECT_EQ(*pane, (ContainerBuffers{deepest, extra}));
  // Only the splits made toggled the next split.
  EXPECT_EQ(lm.CurrentSplit, MaxSplitDepth % 2 == 0 ? SplitHorizontal : SplitVertical);

  // The pane one level up may still be split; the new half lands at the limit.
  lm.CycleActiveBuffer(-1, 0);
  std::tie(depth, pane) = activeDepth(lm.Workspaces.at(0).RootContainer);
  // Reaching this depth by a move left relies on an even limit: the last split is then vertical,
  // and the move acts on the horizontal one above it, whose left pane lies one level higher.
  ASSERT_EQ(depth, MaxSplitDepth - 1);
  lm.InsertBuffer(100, true);
  std::tie(depth, pane) = activeDepth(lm.Workspaces.at(0).RootContainer);
  EXPECT_EQ(depth, MaxSplitDepth);
  EXPECT_EQ(*pane, (ContainerBuffers{{100}, 0}));
}

}  // namespace
}  // namespace tovra::layout
