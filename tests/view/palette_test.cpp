/*
 * Draws the palette's two rows, a status bar above a message or input line, onto an in-memory
 * screen and checks text and colours cell by cell. A test builds a Frame, changes the model it
 * inherits from Editor (mode, palette buffer, workspaces, config), draws, then reads the rows
 * back. State has to be set before drawing, because the checks read the screen and not the model.
 * Colours identify which part of the drawing wrote a cell, so they rely on the distinct values
 * that Frame assigns.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "editor/config.hpp"
#include "editor/keyinput_support.hpp"
#include "editor/palette.hpp"
#include "layout/rect.hpp"
#include "support/positions.hpp"
#include "view/draw.hpp"

namespace tovra::view {
namespace {

using namespace editor;
using editor::testing::Editor;

// Clearing first makes the buffer hold exactly the given text, since Insert would otherwise add to
// what is there. Tests that place cursors do so after this call, so that their offsets refer to
// the new text.
void setPalette(Editor& e, const std::string& text) {
  buffer::Clear(e.m()->BM.PaletteBuffer);
  buffer::Insert(e.m()->BM.PaletteBuffer, text);
}

// The palette rows of a frame, on a screen whose every configured colour is
// distinct so that each cell's colours tell where they came from.
struct Frame : Editor {
  // The screen is 6 rows high, so the bar is row 4 and the line below it row 5. These must agree
  // with the rectangle passed in draw().
  int barRow() const { return screen.Size().Height - 2; }
  int lineRow() const { return screen.Size().Height - 1; }

  explicit Frame(int width = 40) : Editor(width, 6) {
    Colors& c = m()->Config.Colors;
    // The counter gives each field its own colour: 1 becomes #010307 and the fifteenth field
    // #0f2d69. The factor 7 keeps every component within two hex digits up to n = 36; a larger n
    // would produce a malformed string.
    int n = 1;
    for (std::string* colour :
         {&c.PaletteBarForeground, &c.PaletteBarBackground, &c.PaletteInputForeground, &c.PaletteInputBackground,
          &c.InfoMsgForeground, &c.InfoMsgBackground, &c.WarnMsgForeground, &c.WarnMsgBackground, &c.ErrorMsgForeground,
          &c.ErrorMsgBackground, &c.WorkspaceForeground, &c.WorkspaceBackground, &c.WorkspaceForegroundActive,
          &c.WorkspaceBackgroundActive, &c.CursorColorWrite}) {
      *colour = fmt::format("#{:02x}{:02x}{:02x}", n, n * 3, n * 7);
      ++n;
    }
  }

  void draw() {
    // A test may draw twice on one Frame. Without this, letters left from the first drawing could
    // be mistaken for output of the second.
    screen.Clear();
    auto size = screen.Size();
    DrawPalette(m(), layout::Rect{0, size.Height - 2, size.Width, 2});
  }
  // The row is left untrimmed so that an index into the string is a screen column, which holds
  // while the row is plain ASCII.
  std::string bar() const { return screen.RowText(barRow()); }
  std::string line() const { return screen.RowTextTrimmed(lineRow()); }
  bool coloured(int x, int y, const std::string& fg, const std::string& bg) const {
    auto style = screen.CellStyle(x, y);
    return style.Fg() == ColorFromString(fg) && style.Bg() == ColorFromString(bg);
  }
};

// In palette mode the label depends on the first character of the text: "/", "?" and "=" each add
// a suffix, while other or empty text gives the bare word. The value 7 stands outside the named
// modes and must still yield a label.
TEST(DrawPalette, ModeLabelEndsBeforeTheRightEdge) {
  struct Case {
    Mode mode;
    std::string palette, label;
  } cases[] = {
      {ModeNormal, "/x", "NORMAL"},
      {ModeWrite, "", "WRITE"},
      {ModePalette, "/save", "PALETTE (COMMAND)"},
      {ModePalette, "?x", "PALETTE (FIND)"},
      {ModePalette, "=x", "PALETTE (REPLACE)"},
      {ModePalette, "x", "PALETTE"},
      {ModePalette, "", "PALETTE"},
      {ModeFind, "?", "FIND"},
      {static_cast<Mode>(7), "", "UNKNOWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Frame f;
    f.m()->Mode = c.mode;
    setPalette(f, c.palette);
    f.draw();
    const int width = 40;
    // One blank column stays to the right of the label. NORMAL has 6 letters, so it starts at 40 -
    // 6 - 1 = 33, and the split letter is expected at 33 - 4 - 1 = 28.
    const int start = width - static_cast<int>(c.label.size()) - 1;
    EXPECT_EQ(f.bar().substr(start), c.label + " ");
    const auto& colors = f.m()->Config.Colors;
    EXPECT_TRUE(f.coloured(start, f.barRow(), colors.PaletteBarForeground, colors.PaletteBarBackground));
    EXPECT_TRUE(f.coloured(width - 1, f.barRow(), colors.PaletteBarForeground, colors.PaletteBarBackground));
    // The split letter: width - L - GutterWidth (4) - 2.
    EXPECT_EQ(f.bar()[static_cast<size_t>(start - 4 - 1)], 'H');
  }
}

TEST(DrawPalette, SplitLetterFollowsTheNextSplitAndTheGutter) {
  Frame f;
  f.m()->LM.CurrentSplit = layout::SplitVertical;
  f.m()->Config.Properties.GutterWidth = 10;
  f.draw();
  // With the 6 letters of NORMAL and a gutter of 10, the letter lands in column 22.
  EXPECT_EQ(f.bar()[40 - 6 - 10 - 2], 'V');
  f.m()->Config.Properties.GutterWidth = 1LL << 62;  // far off the screen: not drawn, no overflow
  f.draw();
  EXPECT_EQ(f.bar().find('V'), std::string::npos);
}

TEST(DrawPalette, LabelWiderThanTheScreenIsNotWritten) {
  // NORMAL and its trailing blank need 7 columns, so on 5 the label would start at -2. It is
  // dropped whole rather than clipped, while the workspace list at the left is still drawn.
  Frame f(5);
  f.draw();
  EXPECT_EQ(f.bar().find('N'), std::string::npos);
  EXPECT_EQ(f.bar().substr(0, 2), " 1");
}

TEST(DrawPalette, WorkspaceListMarksTheActiveNumber) {
  Frame f;
  // Workspace 0 holds buffer 1; fill workspace 3, then switch to the unused workspace 2.
  f.named("Ctrl+Rune[4]");
  f.press("<Enter>");
  f.named("Ctrl+Rune[3]");
  // The key counts from 1 and the index from 0. The remaining checks make sense only if this
  // switch happened, hence the assertion that stops the test.
  ASSERT_EQ(f.m()->LM.ActiveIdx, 2);
  f.press("2 d");
  f.m()->DebugLog = "tovra.error:log";
  f.draw();

  const auto& colors = f.m()->Config.Colors;
  const int y = f.barRow();
  // The list "1 3 4" starts in column 1 and is 5 long. The pending keys "2 + d +" therefore begin
  // at 5 + 2 = 7, and the log text at 5 + 7 + 3 = 15. The log text keeps its level prefix here,
  // unlike on the message line.
  EXPECT_EQ(f.bar().substr(0, 30), " 1 3 4 2 + d + tovra.error:log");
  for (int x : {1, 5}) EXPECT_TRUE(f.coloured(x, y, colors.WorkspaceForeground, colors.WorkspaceBackground)) << x;
  EXPECT_EQ(f.screen.CellText(3, y), "3");
  EXPECT_TRUE(f.coloured(3, y, colors.WorkspaceForegroundActive, colors.WorkspaceBackgroundActive));
  // Pending keys at len(S) + 2, the diagnostic text after them, both in bar colours.
  EXPECT_TRUE(f.coloured(7, y, colors.PaletteBarForeground, colors.PaletteBarBackground));
  EXPECT_TRUE(f.coloured(15, y, colors.PaletteBarForeground, colors.PaletteBarBackground));
}

// The active workspace is listed even with no buffers in it. The list is then one character long,
// which puts the log text in column 1 + 0 + 3 = 4.
TEST(DrawPalette, EmptyActiveWorkspaceIsListedAlone) {
  Frame f;
  f.press("<Ctrl+X>");  // closes buffer 1: workspace 0 is left empty
  f.m()->DebugLog = "log";
  f.draw();
  EXPECT_EQ(f.bar().substr(0, 8), " 1  log ");  // the pending text is empty: len(S) + 0 + 3
  EXPECT_TRUE(f.coloured(1, f.barRow(), f.m()->Config.Colors.WorkspaceForegroundActive,
                         f.m()->Config.Colors.WorkspaceBackgroundActive));
}

// A message needs a level prefix, a colon and some text after it; a prefix alone, or ordinary
// palette input outside palette mode, leaves the line blank. Text after the first newline is not
// shown.
TEST(DrawPalette, MessageLineByLevel) {
  struct Case {
    std::string palette, shown;
    int level;  // 0 info, 1 warn, 2 error, -1 none
  } cases[] = {
      {"tovra.info:Saved", "Saved", 0},
      {"tovra.warn:Careful", "Careful", 1},
      {"tovra.error:Broke", "Broke", 2},
      {"tovra.info", "", -1},
      {"tovra.error:", "", -1},
      {"/save x", "", -1},
      {"tovra.error:Lua error first line\nsecond line\n", "Lua error first line", 2},
      {"tovra.info:tab\there", "", 0},  // the control character shows as the screen's replacement
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.palette);
    Frame f;
    setPalette(f, c.palette);
    f.draw();
    const auto& colors = f.m()->Config.Colors;
    const std::string* fg[] = {&colors.InfoMsgForeground, &colors.WarnMsgForeground, &colors.ErrorMsgForeground};
    const std::string* bg[] = {&colors.InfoMsgBackground, &colors.WarnMsgBackground, &colors.ErrorMsgBackground};
    if (!c.shown.empty()) {
      EXPECT_EQ(f.line(), c.shown);
    }
    if (c.level >= 0 && !c.shown.empty()) {
      EXPECT_TRUE(f.coloured(0, f.lineRow(), *fg[c.level], *bg[c.level]));
      // Only the message's own cells take its colours.
      EXPECT_EQ(f.screen.CellStyle(static_cast<int>(c.shown.size()) + 1, f.lineRow()), platform::term::Style());
    }
    if (c.level < 0) {
      EXPECT_EQ(f.line(), "");
    }
    // The expected text is left empty in this case to skip the exact comparison above, so the
    // columns are checked here: "tab" fills 0 to 2, and column 3 must not hold a raw tab.
    if (c.palette == "tovra.info:tab\there") {
      EXPECT_EQ(f.line().substr(0, 3), "tab");
      EXPECT_NE(f.screen.CellRune(3, f.lineRow()), U'\t');
    }
  }
}

// Cursor positions are byte offsets, while columns count characters: in "/é" the offset 3 is the
// end of the text, since é takes two bytes, and falls in column 2. A cursor at the end of 39
// characters still fits in column 39; after 40 it would be off the screen and is not drawn.
TEST(DrawPalette, PaletteInputAndItsCursors) {
  const int width = 40;
  struct Case {
    std::string text;
    int64_t cursor;
    int cursorColumn;  // -1: no cursor cell drawn
  } cases[] = {
      {"/abc", 4, 4},
      {"/abc", 1, 1},
      {std::string(width - 1, 'x'), width - 1, width - 1},
      {std::string(width, 'x'), width, -1},
      {"ab\ncd", 5, -1},  // on the second line
      {"/é", 3, 2},       // columns count characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Frame f(width);
    f.m()->Mode = ModePalette;
    setPalette(f, c.text);
    // This replaces whatever cursors the insertion left, so the case's offset is the one drawn.
    f.m()->BM.PaletteBuffer.CM.Cursors = {buffer::At(c.cursor, 0)};
    f.m()->BM.PaletteBuffer.CM.PrimaryIdx = 0;
    f.draw();
    const auto& colors = f.m()->Config.Colors;
    const int y = f.lineRow();
    // The expected text is the first line cut to the width. Without a newline, find returns npos
    // and substr keeps the whole text.
    EXPECT_EQ(f.line(), c.text.substr(0, c.text.find('\n')).substr(0, width));
    EXPECT_TRUE(f.coloured(0, y, colors.PaletteInputForeground, colors.PaletteInputBackground));
    // Scanning the full row proves both that the cursor is in its column and that no second cursor
    // cell appears.
    for (int x = 0; x < width; ++x) {
      const bool isCursor = f.screen.CellStyle(x, y).Bg() == ColorFromString(colors.CursorColorWrite);
      EXPECT_EQ(isCursor, x == c.cursorColumn) << "column " << x;
    }
    if (c.cursorColumn >= 0) {
      // The character under the cursor keeps the base style's foreground.
      EXPECT_EQ(f.screen.CellStyle(c.cursorColumn, y).Fg(), f.m()->Config.StyleDefault.Fg());
    }
  }
}

TEST(DrawPalette, EveryCursorOfTheFirstLineIsDrawn) {
  Frame f;
  f.m()->Mode = ModePalette;
  setPalette(f, "/ab\nc");
  // Offset 5 is the end of "c", column 1 of the second line. If it were drawn without regard to
  // its line, it would colour column 1 of the row, which the last check rules out.
  f.m()->BM.PaletteBuffer.CM.Cursors = {buffer::At(0, 0), buffer::At(2, 2), buffer::At(5, 1)};
  f.draw();
  const auto cursorBg = ColorFromString(f.m()->Config.Colors.CursorColorWrite);
  EXPECT_EQ(f.screen.CellStyle(0, f.lineRow()).Bg(), cursorBg);
  EXPECT_EQ(f.screen.CellText(2, f.lineRow()), "b");
  EXPECT_EQ(f.screen.CellStyle(2, f.lineRow()).Bg(), cursorBg);
  EXPECT_NE(f.screen.CellStyle(1, f.lineRow()).Bg(), cursorBg);
}

TEST(DrawPalette, BarFillCoversItsColumnsOnTheScreenOnly) {
  // The fill starts at X and stops at the screen's edge, however wide the
  // rectangle; the columns left of X keep what the screen was cleared to.
  const struct {
    int x;
    int width;
  } cases[] = {{3, 1000}, {0, 10}, {-4, 9}, {12, 5}};
  for (const auto& c : cases) {
    Frame f(10);
    f.screen.Clear();
    // The rectangle is passed directly because draw() always spans the full screen from column 0.
    DrawPalette(f.m(), layout::Rect{c.x, f.barRow(), c.width, 2});
    const std::string& fg = f.m()->Config.Colors.PaletteBarForeground;
    const std::string& bg = f.m()->Config.Colors.PaletteBarBackground;
    for (int x = 0; x < 10; ++x) {
      // For x = -4 and width 9 the range ends before column 5, so columns 0 to 4 count as filled.
      // For x = 12 no column of the 10 does.
      const bool filled = x >= c.x && x < c.x + c.width;
      // Column 1 holds the workspace list, in its own colours.
      if (x == 1) continue;
      const bool barCell = f.coloured(x, f.barRow(), fg, bg);
      if (!filled) {
        // Outside the range just a blank in bar colours counts as stray fill, since text drawn
        // there may use the same colours.
        EXPECT_FALSE(barCell && f.screen.CellText(x, f.barRow()) == " ") << c.x << " " << c.width << " " << x;
      } else {
        EXPECT_TRUE(barCell) << c.x << " " << c.width << " " << x;
      }
    }
  }
}

TEST(DrawPalette, WithoutAScreenDrawsNothing) {
  Editor e;
  setPalette(e, "tovra.error:boom");
  e.screen.Clear();
  // Only the model's pointer is dropped; the Editor's own screen remains and can be read to
  // confirm that nothing reached it. The palette text must also survive the call.
  e.m()->Screen = nullptr;
  DrawPalette(e.m(), layout::Rect{0, 0, 10, 2});
  EXPECT_EQ(e.screen.RowTextTrimmed(0), "");
  EXPECT_EQ(e.screen.RowTextTrimmed(1), "");
  EXPECT_EQ(e.palette(), "tovra.error:boom");
}

}  // namespace
}  // namespace tovra::view
