// Random sequences of the operations the editor makes (add a buffer as a tab
// or in a split, move the focus, toggle the split, switch tabs and
// workspaces, close the current buffer), with the tree's invariants checked
// after every step. The buffer list is modelled by its length alone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "layout/layout.hpp"
#include "layout/trees.hpp"

namespace tovra::layout {
namespace {

struct Checker {
  int bufferCount;  // the model's list: buffer 0 plus every buffer added
  std::multiset<int> seen;

  void leaf(const ContainerBuffers& leaf, bool isRootChild) {
    if (leaf.Buffers.empty()) {
      EXPECT_TRUE(isRootChild) << "empty leaf below the root";
      EXPECT_EQ(leaf.ActiveIdx, 0);
    } else {
      EXPECT_GE(leaf.ActiveIdx, 0);
      EXPECT_LT(leaf.ActiveIdx, static_cast<int>(leaf.Buffers.size()));
    }
    seen.insert(leaf.Buffers.begin(), leaf.Buffers.end());
  }

  void inner(const Container& c) {
    EXPECT_TRUE(c.Split == SplitHorizontal || c.Split == SplitVertical);
    EXPECT_TRUE(c.ActiveChildIdx == 0 || c.ActiveChildIdx == 1);
    for (const ContainerNode& child : c.Children) {
      ASSERT_FALSE(child.IsEmptySlot()) << "container below the root with an empty slot";
      node(child, false);
    }
  }

  void node(const ContainerNode& n, bool isRootChild) {
    if (const ContainerBuffers* l = n.AsLeaf())
      leaf(*l, isRootChild);
    else if (const Container* c = n.AsContainer())
      inner(*c);
  }

  void root(const Container& r) {
    EXPECT_TRUE(r.Children[1].IsEmptySlot()) << "root child 1 filled";
    EXPECT_EQ(r.ActiveChildIdx, 0);
    node(r.Children[0], true);
  }

  // Every buffer but 0 stands in exactly one leaf of all workspaces, and
  // nothing else does.
  void all(const LayoutManager& lm) {
    seen.clear();
    for (const auto& [number, ws] : lm.Workspaces) {
      SCOPED_TRACE(testing::Message() << "workspace " << number << " " << Describe(ws.RootContainer));
      root(ws.RootContainer);
    }
    std::multiset<int> expected;
    for (int i = 1; i < bufferCount; ++i) expected.insert(i);
    EXPECT_EQ(seen, expected);
  }
};

struct Step {
  std::string name;
  void report(const LayoutManager& lm) const {
    std::string out = name + " ->";
    for (const auto& [number, ws] : lm.Workspaces)
      out += fmt::format(" {}:{}", number, Describe(ws.RootContainer));
    ADD_FAILURE() << out;
  }
};

// Answers false at the first failing step.
bool runSequence(unsigned seed, int steps) {
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  LayoutManager lm = NewLayoutManager();
  Checker check{1, {}};
  int current = 0;  // the model's current buffer index, as the actions keep it

  for (int i = 0; i < steps; ++i) {
    Step step;
    const auto beforeWorkspaces = lm.Workspaces;
    const int beforeActive = lm.GetActiveBufferIdx();
    switch (pick(0, 8)) {
      case 0:
      case 1: {
        const bool newNode = pick(0, 1) == 1;
        step.name = "insert " + std::to_string(check.bufferCount) + (newNode ? " split" : " tab");
        lm.InsertBuffer(check.bufferCount, newNode);
        current = check.bufferCount++;
        EXPECT_EQ(lm.GetActiveBufferIdx(), current) << step.name;
        break;
      }
      case 2: {
        static constexpr std::pair<float, float> directions[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}};
        auto [h, v] = directions[pick(0, 4)];
        step.name = "move " + std::to_string(h) + "," + std::to_string(v);
        const bool hadEntry = lm.ActiveWorkspace() != nullptr;
        lm.CycleActiveBuffer(h, v);
        EXPECT_EQ(lm.ActiveWorkspace() != nullptr, hadEntry) << step.name;
        // Every move that happens lands on another buffer.
        if (lm.GetActiveBufferIdx() == beforeActive) {
          EXPECT_EQ(lm.Workspaces, beforeWorkspaces) << step.name;
        }
        current = lm.GetActiveBufferIdx();
        break;
      }
      case 3:
        step.name = "toggle split";
        SetOpposite(lm.CurrentSplit);
        break;
      case 4: {
        const int ws = pick(0, 3);
        step.name = "workspace " + std::to_string(ws);
        const std::size_t entries = lm.Workspaces.size();
        current = lm.SwitchWorkspace(ws);
        EXPECT_EQ(lm.Workspaces.size(), entries) << step.name;
        break;
      }
      case 5: {
        const int delta = pick(0, 1) ? 1 : -1;
        step.name = "tab " + std::to_string(delta);
        if (auto selected = lm.CycleTab(delta)) current = *selected;
        break;
      }
      case 6: {
        const int position = pick(-1, 3);
        step.name = "select tab " + std::to_string(position);
        if (auto selected = lm.SelectTab(position)) {
          current = *selected;
        } else {
          EXPECT_EQ(lm.Workspaces, beforeWorkspaces) << step.name;
        }
        break;
      }
      default: {
        // Close the current buffer the way the model does: only when the
        // active workspace shows it.
        const Workspace* ws = lm.ActiveWorkspace();
        step.name = "close " + std::to_string(current);
        if (current <= 0 || ws == nullptr || !ws->RootContainer.ContainsBufferIdx(current)) {
          EXPECT_EQ(lm.RemoveActiveBufferAndReindex(current), beforeActive) << step.name;
          EXPECT_EQ(lm.Workspaces, beforeWorkspaces) << step.name;
          break;
        }
        const int answer = lm.RemoveActiveBufferAndReindex(current);
        --check.bufferCount;
        EXPECT_EQ(answer, lm.GetActiveBufferIdx()) << step.name;
        EXPECT_GE(answer, -1) << step.name;
        EXPECT_LT(answer, check.bufferCount) << step.name;
        current = answer;
        break;
      }
    }
    check.all(lm);
    if (testing::Test::HasFailure()) {
      step.report(lm);
      return false;
    }
  }
  return true;
}

TEST(LayoutRandom, InvariantsHoldAfterEveryStep) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    if (!runSequence(seed, 300)) break;
  }
}

}  // namespace
}  // namespace tovra::layout
