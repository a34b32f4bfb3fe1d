#include "view/frame.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "buffer/cursor.hpp"
#include "buffer/edit.hpp"
#include "editor/buffers.hpp"
#include "editor/keyinput.hpp"
#include "editor/model.hpp"
#include "editor/palette.hpp"
#include "layout/layout.hpp"
#include "platform/term/memory.hpp"
#include "support/model_on_screen.hpp"
#include "view/draw.hpp"

namespace {

using namespace tovra;
using platform::term::MemoryScreen;
using platform::term::Style;

struct Frames : tovra::testing::ModelOnScreen {
  static constexpr int cursorLine = 28;
  view::FrameDrawer frame;

  Frames() : ModelOnScreen(40, 12) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + (i % 5 == 2 ? "\t\xc3\xa9\n" : "\n");
    buffer::Insert(current(), text);
    // The cursor in the middle of the view, with lines to add cursors on below.
    current().CM.Cursors = {buffer::Cursor{buffer::OffsetForLine(current(), core::LineNumber{cursorLine}), {}}};
    current().CM.PrimaryIdx = 0;
    current().TopLine = cursorLine - 3;
  }
  void key(std::string_view name) {
    const bool text = name.starts_with("Rune[") && name.size() == 7;
    editor::HandleKeyInput(m(), editor::KeyInput{name, text, text ? name.substr(5, 1) : std::string_view()});
  }

  // What Draw makes of the model on a cleared screen.
  void expectTheWholeFrame(const std::string& after) {
    const auto size = screen.Size();
    MemoryScreen fresh(size.Width, size.Height);
    m()->Screen = &fresh;
    view::Draw(m());
    m()->Screen = &screen;
    for (int y = 0; y < size.Height; ++y) {
      EXPECT_EQ(screen.RowText(y), fresh.RowText(y)) << "row " << y << " after " << after;
      for (int x = 0; x < size.Width; ++x)
        ASSERT_EQ(screen.CellStyle(x, y), fresh.CellStyle(x, y)) << x << "," << y << " after " << after;
    }
  }
};

// Each change after a first frame: the frame drawn over it is the whole
// frame, whichever rows the drawer takes for changed.
TEST(FrameDrawer, EachChangeGivesTheWholeFrame) {
  struct Case {
    const char* what;
    std::function<void(Frames&)> change;
  } cases[] = {
      {"a key typed", [](Frames& f) { f.key("w"), f.key("Rune[Z]"); }},
      {"the cursor moved along its line", [](Frames& f) { f.key("Right"), f.key("Right"); }},
      {"the cursor moved down", [](Frames& f) { f.key("Down"); }},
      {"cursors added, then all but one cleared",
       [](Frames& f) {
         f.key("w"), f.key("Shift+Down"), f.key("Shift+Down");
         f.frame.Draw(f.m());
         f.key("Esc");
       }},
      {"typed with three cursors",
       [](Frames& f) {
         f.key("w"), f.key("Shift+Down"), f.key("Shift+Down");
         f.frame.Draw(f.m());
         f.key("Rune[Q]");
       }},
      {"a line broken", [](Frames& f) { f.key("w"), f.key("Enter"); }},
      {"the text changed above the view, line count kept",
       [](Frames& f) {
         buffer::Buffer& b = f.current();
         b.Rope->ReplaceEach(std::vector<buffer::Rope::Change>{{0, 4, "LINE"}});
       }},
      {"a line changed in view behind the cursor's back",
       [](Frames& f) {
         buffer::Buffer& b = f.current();
         const int64_t at = buffer::OffsetForLine(b, core::LineNumber{b.TopLine + 2}).value();
         b.Rope->ReplaceEach(std::vector<buffer::Rope::Change>{{at, at + 4, "WXYZ"}});
       }},
      {"two lines in view changed in one change, line count kept",
       [](Frames& f) {
         buffer::Buffer& b = f.current();
         const int64_t at = buffer::OffsetForLine(b, core::LineNumber{b.TopLine + 1}).value();
         b.Rope->ReplaceEach(std::vector<buffer::Rope::Change>{{at, at + 9, "LINE\nLINE"}});
       }},
      {"more changes than the store keeps, on a line without the cursor",
       [](Frames& f) {
         buffer::Buffer& b = f.current();
         const int64_t at = buffer::OffsetForLine(b, core::LineNumber{b.TopLine + 1}).value();
         for (int i = 0; i < 40; ++i)
           b.Rope->ReplaceEach(std::vector<buffer::Rope::Change>{{at + i % 4, at + i % 4 + 1, "#"}});
       }},
      {"more changes than the store keeps",
       [](Frames& f) {
         f.key("w");
         for (int i = 0; i < 40; ++i) f.key("Rune[k]");
       }},
      {"scrolled", [](Frames& f) { f.current().TopLine += 3; }},
      {"the mode changed", [](Frames& f) { f.key("w"); }},
      {"the cursor colour changed", [](Frames& f) { f.m()->Config.Colors.CursorColor = "red"; }},
      {"the main colours changed",
       [](Frames& f) {
         f.m()->Config.Colors.MainForeground = "#123456";
         editor::ReloadConfig(f.m());
       }},
      {"the gutter widened", [](Frames& f) { f.m()->Config.Properties.GutterWidth = 6; }},
      {"the screen resized", [](Frames& f) { f.screen.Resize(30, 9, false); }},
      {"split, the same buffer in both panes", [](Frames& f) { f.m()->LM.InsertBuffer(1, true); }},
      {"typed in one of two panes of unequal heights showing one buffer",
       [](Frames& f) {
         f.screen.Resize(40, 13, false);
         f.m()->LM.InsertBuffer(1, true);
         f.frame.Draw(f.m());
         f.key("w");
         for (int i = 0; i < 6; ++i) f.key("Down");
         f.frame.Draw(f.m());
         f.key("Rune[Z]");
       }},
      {"typed after a tab and a wide rune, the cursor past the plain bytes",
       [](Frames& f) {
         f.key("Up");
         f.key("w");
         for (int i = 0; i < 8; ++i) f.key("Right");
         f.frame.Draw(f.m());
         f.key("Rune[Z]");
       }},
      {"a message noted", [](Frames& f) { editor::Notify(f.m(), editor::MessageLevel::Error, "failed"); }},
      {"another buffer opened", [](Frames& f) { editor::AddBuffer(f.m(), false); }},
      {"the palette opened", [](Frames& f) { f.key("q"); }},
  };
  for (const Case& c : cases) {
    Frames f;
    f.frame.Draw(f.m());
    c.change(f);
    f.frame.Draw(f.m());
    f.expectTheWholeFrame(c.what);
  }
}

// A key typed on one line draws that row again and leaves every other row
// as it is: a mark put on another row stays. A
// forced full redraw draws it again.
TEST(FrameDrawer, AKeyRedrawsItsRowOnly) {
  Frames f;
  f.key("w");
  f.frame.Draw(f.m());
  const int cursorRow = 1 + static_cast<int>(Frames::cursorLine - f.current().TopLine);
  const int other = cursorRow == 3 ? 4 : 3;
  f.screen.WriteString(20, other, "mark", Style());
  f.key("Rune[Z]");
  f.frame.Draw(f.m());
  EXPECT_EQ(f.screen.RowTextTrimmed(cursorRow), "   0 Zline 28");
  EXPECT_NE(f.screen.RowText(other).find("mark"), std::string::npos);

  f.frame.ForceFullRedraw();
  f.frame.Draw(f.m());
  f.expectTheWholeFrame("a forced full redraw");
}

// Keys typed at the start and at the end of lines the text's stored pieces
// cut: a row read on from the cursor's line's first piece goes on in the
// next piece as a whole frame reads it.
TEST(FrameDrawer, AKeyOnALineCutByTheTextsPieces) {
  Frames f;
  std::string text;
  std::vector<int64_t> ends;
  for (int k = 0; k < 400; ++k) {
    text += std::string(static_cast<std::size_t>(k * 37 % 211), static_cast<char>('a' + k % 26));
    ends.push_back(static_cast<int64_t>(text.size()));
    text += '\n';
  }
  f.setText(f.m()->BM.CurrentIdx, text);
  f.key("w");
  for (std::size_t k = 0; k < ends.size(); ++k) {
    const int64_t start = k == 0 ? 0 : ends[k - 1] + 1;
    const int64_t at = k % 2 == 0 ? start : ends[k];
    // Each Z typed before moves the lines below it by one byte.
    const auto typed = static_cast<int64_t>(k);
    f.current().CM.Cursors = {buffer::At(at + typed, 0)};
    f.frame.Draw(f.m());
    f.key("Rune[Z]");
    f.frame.Draw(f.m());
    f.expectTheWholeFrame("Z typed on line " + std::to_string(k));
    if (::testing::Test::HasFailure()) return;
  }
}

// The tab row and the palette rows are drawn again only when what they show
// changed: a mark put on them stays through a typed key and goes when the
// diagnostic text (on the bar), the message or the buffer's path (on its
// tab) changes.
TEST(FrameDrawer, TabAndPaletteRowsAreDrawnWhenTheyChange) {
  Frames f;
  f.key("w");
  f.frame.Draw(f.m());
  const int tabRow = 0, bar = f.screen.Size().Height - 2, message = bar + 1;
  const auto mark = [&](int row) { f.screen.WriteString(30, row, "mark", Style()); };
  const auto marked = [&](int row) { return f.screen.RowText(row).find("mark") != std::string::npos; };
  for (const int row : {tabRow, bar, message}) mark(row);
  f.key("Rune[Z]");
  f.frame.Draw(f.m());
  EXPECT_TRUE(marked(tabRow));
  EXPECT_TRUE(marked(bar));
  EXPECT_TRUE(marked(message));

  f.m()->DebugLog = "a note";
  f.frame.Draw(f.m());
  EXPECT_TRUE(marked(tabRow));
  EXPECT_FALSE(marked(bar));
  EXPECT_FALSE(marked(message));

  mark(message);
  editor::Notify(f.m(), editor::MessageLevel::Warn, "a warning");
  f.frame.Draw(f.m());
  EXPECT_FALSE(marked(message));
  EXPECT_TRUE(marked(tabRow));

  f.current().Path = "renamed.txt";
  f.frame.Draw(f.m());
  EXPECT_FALSE(marked(tabRow));
  f.expectTheWholeFrame("the marks drawn over");
}

// Start-up draws its first frame before the action sets are made: that
// frame is the one a model with them gets, with or without a message.
TEST(FrameDrawer, TheFirstFrameIsTheSameWithoutTheActionSets) {
  struct Case {
    const char* what;
    std::function<void(editor::Model*)> prepare;
  } cases[] = {
      {"a blank start", [](editor::Model*) {}},
      {"a start-up error on the message line",
       [](editor::Model* m) {
         editor::NotifyFailure(m, "Lua error cannot open tovra.lua: No such file or directory");
       }},
  };
  for (const Case& c : cases) {
    MemoryScreen withSets(80, 24), withoutSets(80, 24);
    auto full = editor::NewModel(&withSets);
    auto early = editor::NewModelWithoutActions(&withoutSets);
    for (editor::Model* m : {full.get(), early.get()}) {
      editor::AddBuffer(m, false);
      c.prepare(m);
      view::FrameDrawer().Draw(m);
    }
    for (int y = 0; y < 24; ++y) {
      EXPECT_EQ(withoutSets.RowText(y), withSets.RowText(y)) << c.what << ", row " << y;
      for (int x = 0; x < 80; ++x)
        ASSERT_EQ(withoutSets.CellStyle(x, y), withSets.CellStyle(x, y)) << c.what << ", " << x << "," << y;
    }
  }
}

}  // namespace
