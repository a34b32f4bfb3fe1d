// The default key map driven through key dispatch on a whole editor: modes,
// motion, editing, indentation, cursors, tabs, splits, focus, workspaces and
// closing buffers.
#include "editor/action.hpp"

#include <gtest/gtest.h>

#include "editor/keyinput_support.hpp"
#include "editor/palette.hpp"
#include "support/positions.hpp"

using namespace tovra;
using namespace tovra::editor;
using tovra::editor::testing::Editor;

namespace {

using tovra::core::ByteOffset;

// Puts `text` in the current buffer with the cursor at `cursor`, in normal mode.
void load(Editor& e, std::string_view text, int64_t cursor = 0) {
  buffer::Insert(e.current(), text);
  e.current().History = {};
  e.current().CM.Cursors = {
      buffer::Cursor{ByteOffset{cursor}, buffer::LineCol(e.current(), ByteOffset{cursor}).Column}};
  e.current().CM.PrimaryIdx = 0;
}

std::vector<int64_t> offsets(const buffer::Buffer& b) {
  std::vector<int64_t> out;
  for (const auto& c : b.CM.Cursors) out.push_back(c.Offset.value());
  return out;
}

// The active pane of the active workspace.
const layout::ContainerBuffers* activePane(Editor& e) {
  const layout::Workspace* ws = e.m()->LM.ActiveWorkspace();
  return ws ? ws->RootContainer.ActiveLeaf() : nullptr;
}

// Runs a palette command line as typed and entered.
void command(Editor& e, std::string_view line) {
  e.m()->Mode = ModePalette;
  WriteMessage(e.m(), line);
  e.press("<Enter>");
}

}  // namespace

// Dispatch never calls a missing callback, so an action without one must only
// ask for its arguments; today that is the save that Ctrl+Shift+S opens.
TEST(DefaultActions, AnActionWithoutACallbackOnlyAsks) {
  ActionManager am = DefaultActionManager();
  for (const auto* set : {&am.Common, &am.Normal, &am.Insert, &am.Palette}) {
    for (const Action& a : *set) {
      if (a.Callback) continue;
      SCOPED_TRACE(a.Commands.empty() ? "(no command)" : a.Commands.front());
      EXPECT_TRUE(a.AskArgs);
      EXPECT_FALSE(a.Commands.empty());
    }
  }
}

TEST(DefaultActions, ModeChangesAndPaletteOpening) {
  struct Case {
    const char* keys;
    Mode mode;
    const char* palette;  // nullptr: not checked
  } cases[] = {
      {"w", ModeWrite, ""},
      {"w <F12>", ModeNormal, ""},
      {"w <Esc>", ModeWrite, ""},  // esc only clears cursors
      {"q", ModePalette, "/"},
      {"f", ModePalette, "?"},
      {"<Ctrl+Q>", ModePalette, "/q "},
      {"<Ctrl+E>", ModePalette, "/e "},
      {"<Ctrl+Shift+S>", ModePalette, "/s "},
      {"w <Ctrl+Q>", ModePalette, "/q "},
      {"q <F12>", ModeNormal, "/"},
      {"w <Ctrl+Rune[4]>", ModeNormal, ""},
      {"q <Enter>", ModeNormal, "tovra.error:Unknown command \"\""},
  };
  for (const Case& c : cases) {
    Editor e;
    e.press(c.keys);
    EXPECT_EQ(e.m()->Mode, c.mode) << c.keys;
    if (c.palette) {
      EXPECT_EQ(e.palette(), c.palette) << c.keys;
    }
    EXPECT_EQ(e.text(), "") << c.keys;
  }
}

TEST(DefaultActions, QuitFromThePalette) {
  for (const char* line : {"/q", "/quit", "/quit now", "/QUIT"}) {
    Editor e;
    command(e, line);
    EXPECT_TRUE(e.m()->ShouldQuit) << line;
  }
  Editor e;
  e.press("<Ctrl+Q>");
  EXPECT_FALSE(e.m()->ShouldQuit);  // the key only asks
  e.press("<Enter>");
  EXPECT_TRUE(e.m()->ShouldQuit);
}

TEST(DefaultActions, MotionsInBufferAndPalette) {
  struct Case {
    const char* keys;
    int64_t start;
    std::vector<int64_t> cursors;
  } cases[] = {
      {"<Right>", 0, {1}},
      {"<Left>", 0, {0}},
      {"<Right> <Right> <Right>", 0, {3}},
      {"<Down>", 1, {5}},
      {"<Down> <Down>", 1, {9}},
      {"<Down> <Up>", 2, {2}},
      {"<Up>", 1, {1}},
      {"<Shift+Right>", 0, {4}},
      {"<Shift+Left>", 6, {4}},
      {"3 <Right>", 0, {3}},
      {"99999 <Right>", 0, {11}},
      {"w <Shift+Down>", 1, {1, 5}},
      {"w <Shift+Down> <Shift+Down>", 1, {1, 5, 9}},
      {"w <Shift+Down> <Shift+Down> <Esc>", 1, {1}},
      {"w <Shift+Up>", 5, {1, 5}},
  };
  for (const Case& c : cases) {
    Editor e;
    load(e, "foo\nbar\nbaz", c.start);
    e.press(c.keys);
    EXPECT_EQ(offsets(e.current()), c.cursors) << c.keys;
  }

  // While the palette is open, left and right move its cursor, up and down
  // do nothing, and the current buffer's cursor stays.
  Editor e;
  load(e, "foo\nbar", 1);
  e.press("q a b c <Left> <Left> <Shift+Left> <Right> <Up> <Down>");
  EXPECT_EQ(offsets(e.m()->BM.PaletteBuffer), (std::vector<int64_t>{2}));
  EXPECT_EQ(offsets(e.current()), (std::vector<int64_t>{1}));
  e.press("<Backspace>");
  EXPECT_EQ(e.palette(), "/bc");
  EXPECT_EQ(e.text(), "foo\nbar");
}

TEST(DefaultActions, CursorCommandsWorkFromThePaletteInAnyMode) {
  Editor e;
  load(e, "ab\ncd\nef", 1);
  command(e, "/curdown");
  command(e, "/curdown");
  EXPECT_EQ(offsets(e.current()), (std::vector<int64_t>{1, 4, 7}));
  command(e, "/curup");
  EXPECT_EQ(offsets(e.current()), (std::vector<int64_t>{1, 4, 7}));
  command(e, "/clearcursors");
  EXPECT_EQ(offsets(e.current()), (std::vector<int64_t>{1}));
  EXPECT_EQ(e.m()->Mode, ModeNormal);
}

TEST(DefaultActions, EditingKeys) {
  struct Case {
    const char* keys;
    const char* text;
    int64_t start;
  } cases[] = {
      {"w x y", "xya\nb\nc\nd", 0},
      {"w <Enter>", "\na\nb\nc\nd", 0},
      {"w <Backspace>", "a\nb\nc\nd", 0},
      {"w <Backspace>", "ab\nc\nd", 2},
      {"w <Shift+Tab>", "a\nb\nc\nd", 0},  // taken, not typed
      {"d d", "b\nc\nd", 0},
      {"3 d d", "d", 0},
      {"d z", "a\nb\nc\nd", 0},  // the chord is abandoned, z is not tried
      {"d d z", "a\nb\nc\nd", 0},
      {"d d d d z z y", "b\nc\nd", 0},
      {"d d d d 0 z", "c\nd", 0},
      {"w x <F12> z", "a\nb\nc\nd", 0},
      {"w x y <F12> z z 1 2 y", "xya\nb\nc\nd", 0},
      {"w <Ctrl+L> x", "xa\nb\nc\nd", 0},  // abandoned chord, x is typed
      {"u n d o", "a\nb\nc\nd", 0},        // letters in normal mode type nothing
  };
  for (const Case& c : cases) {
    Editor e;
    load(e, "a\nb\nc\nd", c.start);
    e.press(c.keys);
    EXPECT_EQ(e.text(), c.text) << c.keys;
  }
}

TEST(DefaultActions, UndoAndRedoByCommand) {
  Editor e;
  e.press("w a b <F12>");
  command(e, "/u");
  command(e, "/undo");
  EXPECT_EQ(e.text(), "");
  command(e, "/r");
  EXPECT_EQ(e.text(), "a");
  command(e, "/redo");
  EXPECT_EQ(e.text(), "ab");
}

TEST(DefaultActions, IndentFollowsTabProperties) {
  struct Case {
    bool spaces;
    int64_t width;
    const char* text;
    size_t steps;
  } cases[] = {
      {false, 4, "\tx", 1}, {true, 4, "    x", 4}, {true, 2, "  x", 2}, {true, 0, "x", 0}, {true, -3, "x", 0},
  };
  for (const Case& c : cases) {
    Editor e;
    load(e, "x");
    e.m()->Config.Properties.TabSpaces = c.spaces;
    e.m()->Config.Properties.TabWidthSpaces = c.width;
    e.press("w <Tab>");
    EXPECT_EQ(e.text(), c.text) << c.spaces << " " << c.width;
    EXPECT_EQ(e.current().History.done.size(), c.steps);
  }
  // Four undo steps take the four spaces out one at a time.
  Editor e;
  e.m()->Config.Properties.TabSpaces = true;
  e.press("w <Tab> <F12> z");
  EXPECT_EQ(e.text(), "   ");
  e.press("3 z");
  EXPECT_EQ(e.text(), "");
}

TEST(DefaultActions, NewTabsAndSplits) {
  Editor e;
  e.press("<Enter>");
  EXPECT_EQ(e.m()->BM.Buffers.size(), 3u);
  EXPECT_EQ(e.m()->BM.CurrentIdx, 2);
  EXPECT_EQ(activePane(e)->Buffers, (std::vector<int>{1, 2}));

  e.press("4 <Enter>");
  EXPECT_EQ(activePane(e)->Buffers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(e.m()->BM.CurrentIdx, 6);

  // A split beside the pane; the next one alternates unless ctrl+v flips it.
  e.press("<Ctrl+L> <Enter>");
  EXPECT_EQ(activePane(e)->Buffers, (std::vector<int>{7}));
  EXPECT_EQ(e.m()->LM.CurrentSplit, layout::SplitVertical);
  e.press("<Ctrl+V>");
  EXPECT_EQ(e.m()->LM.CurrentSplit, layout::SplitHorizontal);
  command(e, "/lbuf");
  EXPECT_EQ(e.m()->BM.CurrentIdx, 8);
  EXPECT_EQ(e.m()->LM.CurrentSplit, layout::SplitVertical);
  const layout::Container* top = e.m()->LM.ActiveWorkspace()->RootContainer.Children[0].AsContainer();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->Split, layout::SplitHorizontal);
  const layout::Container* right = top->Children[1].AsContainer();
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->Split, layout::SplitHorizontal);  // the flipped value

  command(e, "/buf");
  EXPECT_EQ(activePane(e)->Buffers, (std::vector<int>{8, 9}));
}

TEST(DefaultActions, FocusMovesBetweenPanes) {
  Editor e;
  e.press("<Ctrl+L> <Enter> <Ctrl+L> <Enter>");  // [1] | ([2] over [3])
  struct Step {
    const char* keys;
    int64_t current;
  } steps[] = {
      {"<Ctrl+Down>", 3},  {"<Ctrl+Up>", 2},   {"<Ctrl+Left>", 1}, {"<Ctrl+Left>", 1},
      {"<Ctrl+Right>", 2}, {"<Ctrl+Down>", 3}, {"<Ctrl+Down>", 3},
  };
  for (const Step& s : steps) {
    e.press(s.keys);
    EXPECT_EQ(e.m()->BM.CurrentIdx, s.current) << s.keys;
  }
}

TEST(DefaultActions, TabSwitching) {
  struct Case {
    const char* keys;
    int64_t current;
    int active;
  } cases[] = {
      {"<Ctrl+Tab>", 1, 0},  // third active: wraps to the first
      {"<Ctrl+Tab> <Ctrl+Tab>", 2, 1},
      {"<Ctrl+Shift+Tab>", 2, 1},
      {"<Ctrl+Backtab>", 2, 1},
      {"<Ctrl+Tab> <Ctrl+Shift+Tab>", 3, 2},
      {"4 <Ctrl+Tab>", 1, 0},
  };
  for (const Case& c : cases) {
    Editor e;
    e.press("<Enter> <Enter>");
    ASSERT_EQ(activePane(e)->ActiveIdx, 2);
    e.press(c.keys);
    EXPECT_EQ(e.m()->BM.CurrentIdx, c.current) << c.keys;
    EXPECT_EQ(activePane(e)->ActiveIdx, c.active) << c.keys;
  }
  // In a workspace without an entry nothing happens and none is made.
  Editor e;
  e.press("<Ctrl+Rune[5]> <Ctrl+Tab> <Ctrl+Shift+Tab>");
  EXPECT_EQ(e.m()->LM.Workspaces.count(4), 0u);
  EXPECT_EQ(e.m()->BM.CurrentIdx, 0);
}

TEST(DefaultActions, SelectTabByNumber) {
  struct Case {
    const char* line;
    int64_t current;
    Mode mode;
  } cases[] = {
      {"/bsel 1", 1, ModeNormal},
      {"/bsel 2", 2, ModeNormal},
      {"/bsel +2", 2, ModeNormal},
      {"/bsel 3", 3, ModeNormal},
      {"/bsel 4", 3, ModeNormal},
      {"/bsel 0", 3, ModeNormal},
      {"/bsel -1", 3, ModeNormal},
      {"/bsel x", 3, ModeNormal},
      {"/bsel 1x", 3, ModeNormal},
      {"/bsel", 3, ModeNormal},
      {"/bsel  1", 3, ModeNormal},  // the first argument is the empty word
      {"/bsel 99999999999999999999", 3, ModeNormal},
      {"/bsel 2147483649", 3, ModeNormal},
  };
  for (const Case& c : cases) {
    Editor e;
    e.press("<Enter> <Enter>");
    command(e, c.line);
    EXPECT_EQ(e.m()->BM.CurrentIdx, c.current) << c.line;
    EXPECT_EQ(activePane(e)->ActiveIdx, c.current - 1) << c.line;
    EXPECT_EQ(e.m()->Mode, c.mode) << c.line;
    EXPECT_EQ(e.palette(), c.line) << c.line;  // no message either way
  }
  // A single tab: '2' selects nothing.
  Editor e;
  auto before = e.m()->LM.Workspaces;
  command(e, "/bsel 2");
  EXPECT_EQ(e.m()->LM.Workspaces, before);
  // Without an entry for the active workspace, nothing happens.
  e.press("<Ctrl+Rune[3]>");
  command(e, "/bsel 1");
  EXPECT_EQ(e.m()->LM.Workspaces.count(2), 0u);
}

TEST(DefaultActions, WorkspacesOneToNine) {
  for (int n = 1; n <= 9; ++n) {
    Editor e;
    e.press("w");
    std::string key = "<Ctrl+Rune[" + std::to_string(n) + "]>";
    e.press(key);
    EXPECT_EQ(e.m()->Mode, ModeNormal) << n;
    EXPECT_EQ(e.m()->LM.ActiveIdx, n - 1) << n;
    // Workspace 1 shows buffer 1; a never used one shows nothing and makes
    // buffer 0 current without creating an entry.
    EXPECT_EQ(e.m()->BM.CurrentIdx, n == 1 ? 1 : 0) << n;
    EXPECT_EQ(e.m()->LM.Workspaces.size(), 1u) << n;
  }
  Editor e;
  e.press("<Ctrl+Rune[2]> <Enter>");  // creates workspace 2 with one tab
  EXPECT_EQ(e.m()->LM.Workspaces.count(1), 1u);
  EXPECT_EQ(activePane(e)->Buffers, (std::vector<int>{2}));
  e.press("<Ctrl+Rune[1]>");
  EXPECT_EQ(e.m()->BM.CurrentIdx, 1);
  e.press("<Ctrl+Rune[2]>");
  EXPECT_EQ(e.m()->BM.CurrentIdx, 2);
}

TEST(DefaultActions, ClosingBuffers) {
  Editor e;
  e.press("<Enter> <Enter>");
  e.press("<Ctrl+X>");
  EXPECT_EQ(e.m()->BM.Buffers.size(), 3u);
  EXPECT_EQ(activePane(e)->Buffers, (std::vector<int>{1, 2}));
  EXPECT_EQ(e.m()->BM.CurrentIdx, 2);
  e.press("5 <Ctrl+X>");
  EXPECT_EQ(e.m()->BM.Buffers.size(), 1u);
  EXPECT_EQ(e.m()->BM.CurrentIdx, 0);
  EXPECT_TRUE(e.m()->LM.ActiveWorkspace()->IsEmpty());
  // Buffer 0 is shown nowhere, so it is never closed.
  e.press("<Ctrl+X>");
  EXPECT_EQ(e.m()->BM.Buffers.size(), 1u);
}
