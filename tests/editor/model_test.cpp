/*
 * Exercises adding, focusing and closing buffers, where two structures have to agree: the buffer
 * list with its current index, and the layout trees whose leaves store plain indices into that
 * list. A fresh Started supplies the model; a test changes it through the free functions or by
 * setting an index directly, then compares the paths left in the list with the indices left in the
 * leaves. A removal shifts the indices behind it, so checking one side alone would miss a leaf
 * that points at the wrong buffer. The other tests cover mode names, the state NewModel returns
 * and the action set chosen for a mode.
 */
#include "editor/model.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/memory.hpp"
#include "support/model_on_screen.hpp"

namespace {

using namespace tovra::editor;
using tovra::layout::ContainerBuffers;

// The model right after start-up: buffer 0 shown nowhere, buffer 1 the one
// tab of workspace 0 and current. Buffers carry their index as Path, so a
// test can see which buffer moved where.
struct Started : tovra::testing::ModelOnScreen {
  Started() : ModelOnScreen(40, 10) { name(); }
  // Fills empty paths only, so a buffer keeps the name of its first index: b3 still reads b3 after
  // a removal has moved it to index 2. It has to run after an addition and before a removal, or a
  // new buffer would be named after a shifted position.
  void name() {
    for (std::size_t i = 0; i < model->BM.Buffers.size(); ++i) {
      if (model->BM.Buffers[i].Path.empty()) model->BM.Buffers[i].Path = fmt::format("b{}", i);
    }
  }
  void add(bool newNode) {
    AddBuffer(m(), newNode);
    name();
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& b : model->BM.Buffers) out.push_back(b.Path);
    return out;
  }
  // Null when the active workspace has no entry. The pointer reaches into the live tree, so fetch
  // it again after each change to the layout.
  const ContainerBuffers* activeLeaf() const {
    const auto* ws = model->LM.ActiveWorkspace();
    return ws ? ws->RootContainer.ActiveLeaf() : nullptr;
  }
};

TEST(Mode, Names) {
  const std::pair<Mode, const char*> cases[] = {
      {ModeNormal, "normal"},
      {ModeWrite, "write"},
      {ModePalette, "palette"},
      {ModeFind, "find"},
      {static_cast<Mode>(4), "unknown"},
      {static_cast<Mode>(-1), "unknown"},
  };
  for (const auto& [mode, name] : cases) EXPECT_EQ(String(mode), name);
}

// NewModel alone gives one buffer and an empty workspace: index 0 is current although no leaf
// shows it.
TEST(NewModel, StateBeforeStartUp) {
  tovra::platform::term::MemoryScreen screen(20, 5);
  auto m = NewModel(&screen);
  EXPECT_EQ(m->Screen, &screen);
  EXPECT_EQ(m->Mode, ModeNormal);
  ASSERT_EQ(m->BM.Buffers.size(), 1u);
  EXPECT_EQ(m->BM.CurrentIdx, 0);
  EXPECT_EQ(tovra::buffer::String(m->BM.PaletteBuffer), "");
  ASSERT_EQ(m->LM.Workspaces.size(), 1u);
  EXPECT_TRUE(m->LM.Workspaces.at(0).IsEmpty());
  EXPECT_EQ(m->LM.ActiveIdx, 0);
  EXPECT_EQ(m->LM.CurrentSplit, tovra::layout::SplitHorizontal);
  EXPECT_FALSE(m->ShouldQuit);
  EXPECT_TRUE(m->DebugLog.empty());
  EXPECT_EQ(m->Clipboard, nullptr);
  EXPECT_FALSE(m->AM.Normal.empty());
  EXPECT_FALSE(m->AM.CM.Recording);
  EXPECT_EQ(screen.GetStyle(), m->Config.StyleDefault) << "ReloadConfig ran on the screen";
  // A Model's address holds for its whole life, so functions can be handed a Model*. A lapse fails
  // the build, not just the test.
  static_assert(!std::is_copy_constructible_v<Model> && !std::is_move_constructible_v<Model>);
}

TEST(Model, QuitAndCurrentActionSet) {
  Started s;
  Quit(s.m());
  EXPECT_TRUE(s.m()->ShouldQuit);

  const auto& am = s.m()->AM;
  const std::pair<Mode, const std::vector<Action>*> cases[] = {
      {ModeNormal, &am.Normal.Actions()},
      {ModeWrite, &am.Insert.Actions()},
      {ModePalette, &am.Palette.Actions()},
  };
  for (const auto& [mode, set] : cases) {
    s.m()->Mode = mode;
    // Addresses are compared, because the result must be the manager's own set and not a copy with
    // equal content.
    EXPECT_EQ(&CurrentActionSet(s.m()), set) << String(mode);
  }
  for (Mode mode : {ModeFind, static_cast<Mode>(9)}) {
    s.m()->Mode = mode;
    EXPECT_TRUE(CurrentActionSet(s.m()).empty()) << String(mode);
  }
}

TEST(AddBuffer, AppendsMakesCurrentAndPlaces) {
  Started s;
  ASSERT_EQ(s.paths(), (std::vector<std::string>{"b0", "b1"}));
  EXPECT_EQ(s.m()->BM.CurrentIdx, 1);
  ASSERT_NE(s.activeLeaf(), nullptr);
  EXPECT_EQ(s.activeLeaf()->Buffers, std::vector<int>{1});

  s.add(false);  // a new tab in the same pane
  EXPECT_EQ(s.m()->BM.CurrentIdx, 2);
  EXPECT_EQ(s.activeLeaf()->Buffers, (std::vector<int>{1, 2}));

  s.add(true);  // a new split holding buffer 3 alone
  EXPECT_EQ(s.m()->BM.CurrentIdx, 3);
  EXPECT_EQ(s.activeLeaf()->Buffers, std::vector<int>{3});
  EXPECT_TRUE(s.m()->LM.ActiveWorkspace()->RootContainer.Children[0].IsContainer());
}

// Traced: left goes from 2 to 1, a second left stays at the edge, right returns to 2, and down
// finds no stacked panes, so 2 stays.
TEST(CycleActiveBuffer, FollowsTheFocusOrGivesMinusOne) {
  Started s;
  s.add(true);  // side by side: buffer 1 left, buffer 2 right and focused
  ASSERT_EQ(s.m()->BM.CurrentIdx, 2);

  const struct {
    float h, v;
    int64_t want;
  } steps[] = {{-1, 0, 1}, {-1, 0, 1}, {1, 0, 2}, {0, 1, 2}};
  for (const auto& step : steps) {
    CycleActiveBuffer(s.m(), step.h, step.v);
    EXPECT_EQ(s.m()->BM.CurrentIdx, step.want) << step.h << "," << step.v;
  }

  s.m()->LM.ActiveIdx = 5;  // a workspace never filled: no entry
  CycleActiveBuffer(s.m(), 1, 0);
  EXPECT_EQ(s.m()->BM.CurrentIdx, -1);
  EXPECT_EQ(s.m()->BM.Current(), &s.m()->BM.Buffers.back()) << "Current() takes the last buffer";
  EXPECT_FALSE(s.m()->LM.Workspaces.contains(5));
}

TEST(RemoveActiveBuffer, TheOnlyShownBufferLeavesBufferZero) {
  Started s;
  RemoveActiveBuffer(s.m());
  EXPECT_EQ(s.paths(), std::vector<std::string>{"b0"});
  // No tab is left to take an index from, yet CurrentIdx ends at 0, a valid index, and not at -1
  // as after focusing an unfilled workspace.
  EXPECT_EQ(s.m()->BM.CurrentIdx, 0);
  EXPECT_TRUE(s.m()->LM.Workspaces.at(0).IsEmpty());

  // Buffer 0 is shown nowhere, so it is never closed.
  RemoveActiveBuffer(s.m());
  EXPECT_EQ(s.paths(), std::vector<std::string>{"b0"});
}

TEST(RemoveActiveBuffer, ReindexesEveryWorkspace) {
  Started s;
  s.add(false);  // workspace 0: [1, 2]
  s.add(false);  // workspace 0: [1, 2, 3]
  s.m()->LM.ActiveIdx = 1;
  s.add(false);  // workspace 1: [4]
  s.m()->LM.ActiveIdx = 0;
  // Buffer 2 becomes current while the leaf's active tab is still 3, added last, so the removal
  // has to go by CurrentIdx. [1, 2, 3] loses 2 and its 3 becomes 2; the 4 in the inactive
  // workspace 1 becomes 3.
  s.m()->BM.CurrentIdx = 2;

  RemoveActiveBuffer(s.m());
  EXPECT_EQ(s.paths(), (std::vector<std::string>{"b0", "b1", "b3", "b4"}));
  EXPECT_EQ(s.m()->LM.Workspaces.at(0).RootContainer.ActiveLeaf()->Buffers, (std::vector<int>{1, 2}));
  EXPECT_EQ(s.m()->LM.Workspaces.at(1).RootContainer.ActiveLeaf()->Buffers, std::vector<int>{3});
  const int64_t current = s.m()->BM.CurrentIdx;
  EXPECT_EQ(current, s.m()->LM.GetActiveBufferIdx());
  // Either remaining tab is accepted; what counts is that list and layout name the same one.
  EXPECT_TRUE(current == 1 || current == 2);
}

TEST(RemoveActiveBuffer, ChangesNothingWhenItMayNotClose) {
  const struct {
    const char* name;
    void (*prepare)(Model*);
  } cases[] = {
      {"current index below 0", [](Model* m) { m->BM.CurrentIdx = -1; }},
      {"current index past the end", [](Model* m) { m->BM.CurrentIdx = 7; }},
      {"active workspace without an entry", [](Model* m) { m->LM.ActiveIdx = 3; }},
      {"buffer not shown in the active workspace", [](Model* m) { m->BM.CurrentIdx = 0; }},
  };
  for (const auto& c : cases) {
    Started s;
    c.prepare(s.m());
    // Read after prepare, since an unusable index must survive as it is: -1 stays -1 and 7 stays
    // 7, with no clamping.
    const int64_t before = s.m()->BM.CurrentIdx;
    RemoveActiveBuffer(s.m());
    EXPECT_EQ(s.paths(), (std::vector<std::string>{"b0", "b1"})) << c.name;
    EXPECT_EQ(s.m()->BM.CurrentIdx, before) << c.name;
    EXPECT_EQ(s.m()->LM.Workspaces.at(0).RootContainer.ActiveLeaf()->Buffers, std::vector<int>{1}) << c.name;
  }
}

TEST(RemoveActiveBuffer, RefillsAnEmptyList) {
  Started s;
  s.m()->BM.Buffers.clear();
  // Index 4 is past the end, as 7 was above, but an empty list takes precedence over that check:
  // it gets one buffer and index 0.
  s.m()->BM.CurrentIdx = 4;
  RemoveActiveBuffer(s.m());
  ASSERT_EQ(s.m()->BM.Buffers.size(), 1u);
  EXPECT_EQ(s.m()->BM.CurrentIdx, 0);
  EXPECT_EQ(s.m()->LM.Workspaces.at(0).RootContainer.ActiveLeaf()->Buffers, std::vector<int>{1})
      << "the layout is not touched";
}

}  // namespace
