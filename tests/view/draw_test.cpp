#include "view/draw.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <memory>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "core/utf8.hpp"
#include "editor/buffers.hpp"
#include "editor/model.hpp"
#include "layout/rect.hpp"
#include "platform/term/memory.hpp"
#include "support/model_on_screen.hpp"
#include "support/positions.hpp"

namespace {

using namespace tovra::editor;
using namespace tovra::view;
using tovra::buffer::At;
using tovra::buffer::Buffer;
using tovra::buffer::Cursor;
using tovra::platform::term::Color;
using tovra::platform::term::MemoryScreen;
using tovra::platform::term::Style;

struct Frame : tovra::testing::ModelOnScreen {
  explicit Frame(int width = 80, int height = 24) : ModelOnScreen(width, height) {}

  void draw() {
    screen.Clear();
    Draw(m());
  }
  std::string row(int y) { return screen.RowTextTrimmed(y); }

  Style text() const {
    const Config& c = model->Config;
    return c.StyleDefault.Foreground(ColorFromString(c.Colors.MainForeground))
        .Background(ColorFromString(c.Colors.MainBackground));
  }
  Style cursor(const std::string& colour) const {
    return model->Config.StyleDefault.Background(ColorFromString(colour));
  }
  bool unwritten(int x, int y) const { return screen.CellStyle(x, y) == Style() && screen.CellText(x, y) == " "; }
};

std::string numberedLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

TEST(Draw, OnePaneOn80x24) {
  Frame f;
  f.setText(1, numberedLines(30));
  f.draw();
  EXPECT_EQ(f.row(0), "0: Buffer 1");
  for (int y = 1; y <= 21; ++y) {
    EXPECT_EQ(f.row(y), fmt::format("{:>4} line {}", y - 1, y - 1)) << y;
  }
  EXPECT_NE(f.row(22).find("NORMAL"), std::string::npos) << "the palette bar is drawn below the panes";
  EXPECT_EQ(f.buf(1).TopLine, 0);
}

TEST(Draw, SideBySideSplitOf81Columns) {
  Frame f(81, 24);
  AddBuffer(f.m(), true);
  f.draw();
  EXPECT_EQ(f.screen.RowText(0).substr(0, 40), fmt::format("{:<40}", "0: Buffer 1"));
  EXPECT_EQ(f.screen.RowText(0).substr(40, 11), "0: Buffer 2");
  EXPECT_EQ(f.screen.RowText(1).substr(0, 5), "   0 ");
  EXPECT_EQ(f.screen.RowText(1).substr(40, 5), "   0 ");
  for (int y = 0; y < 22; ++y) EXPECT_TRUE(f.unwritten(80, y)) << "row " << y;
}

TEST(Draw, StackedSplitOf22And23Rows) {
  for (int height : {24, 25}) {
    Frame f(30, height);
    f.m()->LM.CurrentSplit = tovra::layout::SplitVertical;
    AddBuffer(f.m(), true);
    f.setText(1, numberedLines(40));
    f.setText(2, numberedLines(40));
    f.draw();
    EXPECT_EQ(f.row(0), "0: Buffer 1") << height;
    EXPECT_EQ(f.row(10), "   9 line 9") << height;
    EXPECT_EQ(f.row(11), "0: Buffer 2") << height;
    EXPECT_EQ(f.row(21), "   9 line 9") << height;
    if (height == 25) {
      for (int x = 0; x < 30; ++x) EXPECT_TRUE(f.unwritten(x, 22)) << x;
    }
  }
}

TEST(DrawBuffer, EmptyBufferShowsGutterAndCursor) {
  Frame f;
  f.draw();
  EXPECT_EQ(f.screen.RowText(1).substr(0, 6), "   0  ");
  EXPECT_EQ(f.screen.CellStyle(0, 1), f.text());
  EXPECT_EQ(f.screen.CellStyle(5, 1), f.cursor(f.m()->Config.Colors.CursorColor));
  EXPECT_EQ(f.screen.CellRune(5, 1), U' ');
  EXPECT_TRUE(f.unwritten(6, 1));
  EXPECT_TRUE(f.unwritten(0, 2)) << "rows past the end of the text are not drawn";
}

TEST(DrawBuffer, RowsAndCursorCells) {
  const struct {
    const char* name;
    std::string text;
    int64_t cursor;
    std::vector<std::string> rows;
    int cursorX, cursorY;
    char32_t cursorRune;
  } cases[] = {
      {"cursor after a final line break", "ab\n", 3, {"   1 ab", "   0"}, 5, 2, U' '},
      {"tab expanded to the next stop", "\tx", 1, {"   0     x"}, 9, 1, U'x'},
      {"tab after two characters", "ab\tc", 3, {"   0 ab  c"}, 9, 1, U'c'},
      {"cursor on a tab", "ab\tc", 2, {"   0 ab  c"}, 7, 1, U' '},
      {"cursor at the end of the text", "abc", 3, {"   0 abc"}, 8, 1, U' '},
      {"multi-byte characters count one column", "é€x", 5, {"   0 é€x"}, 7, 1, U'x'},
      {"an invalid byte is one replacement character",
       "a\xff"
       "b",
       2,
       {"   0 a\xEF\xBF\xBD"
        "b"},
       7,
       1,
       U'b'},
  };
  for (const auto& c : cases) {
    Frame f(40, 10);
    f.setText(1, c.text, {c.cursor});
    f.draw();
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(f.row(1 + int(i)), c.rows[i]) << c.name;
    EXPECT_EQ(f.screen.CellStyle(c.cursorX, c.cursorY), f.cursor(f.m()->Config.Colors.CursorColor)) << c.name;
    EXPECT_EQ(f.screen.CellRune(c.cursorX, c.cursorY), c.cursorRune) << c.name;
  }
}

TEST(DrawBuffer, ControlCharactersNeverReachTheCellsRaw) {
  Frame f(40, 6);
  f.setText(1, "a\x1b[2Jb\r\x07z\n", {0});
  f.draw();
  for (int x = 0; x < 40; ++x) {
    for (unsigned char ch : f.screen.CellText(x, 1)) EXPECT_GE(ch, 0x20) << "column " << x;
  }
  EXPECT_EQ(f.screen.CellText(5, 1), "a");
  EXPECT_EQ(f.screen.CellText(7, 1), "[");
}

TEST(DrawBuffer, RelativeNumbersAroundThePrimaryCursor) {
  Frame f(20, 13);  // a pane of 10 text rows
  const std::string text = numberedLines(20);
  f.setText(1, text, {static_cast<int64_t>(text.find("line 10"))});
  f.buf(1).TopLine = 5;
  f.draw();
  std::vector<std::string> gutters;
  for (int y = 1; y <= 10; ++y) gutters.push_back(f.screen.RowText(y).substr(0, 5));
  EXPECT_EQ(gutters, (std::vector<std::string>{"   5 ", "   4 ", "   3 ", "   2 ", "   1 ", "   0 ", "   1 ", "   2 ",
                                               "   3 ", "   4 "}));
  EXPECT_EQ(f.buf(1).TopLine, 5);
}

TEST(DrawBuffer, ScrollsToShowThePrimaryCursor) {
  Frame f(20, 13);
  const std::string text = numberedLines(40);
  f.setText(1, text, {0, static_cast<int64_t>(text.find("line 30"))});
  f.buf(1).CM.PrimaryIdx = 1;
  f.draw();
  EXPECT_EQ(f.buf(1).TopLine, 21);
  EXPECT_EQ(f.row(1), "   9 line 21");
  EXPECT_EQ(f.row(10), "   0 line 30");
  EXPECT_EQ(f.screen.CellStyle(5, 10), f.cursor(f.m()->Config.Colors.CursorColor));
}

TEST(DrawBuffer, NumberWiderThanTheGutter) {
  Frame f(20, 17);  // 14 text rows
  f.m()->Config.Properties.GutterWidth = 1;
  f.setText(1, numberedLines(14), {0});
  f.draw();
  EXPECT_EQ(f.row(1), "0 line 0");
  EXPECT_EQ(f.row(13), "12 line 12") << "the text starts one column further right";
  EXPECT_EQ(f.screen.CellStyle(2, 1), f.cursor(f.m()->Config.Colors.CursorColor));
}

TEST(DrawBuffer, AbsurdGutterWidthsStayInsideThePane) {
  // Widths are taken as 0 to W: a wider gutter fills the row with the number
  // and leaves no room for text or cursors; below 0 the number stands alone
  // and, one column wide, pushes the text right of the cursor cells as any
  // number wider than its gutter does.
  const struct {
    int64_t gutter;
    std::string row;
    int cursorX;  // -1: no cursor cell
  } cases[] = {
      {1'000'000'000'000'000, fmt::format("{:>12}", 0), -1},
      {std::numeric_limits<int64_t>::max(), fmt::format("{:>12}", 0), -1},
      {11, fmt::format("{:>11} ", 0), -1},
      {-5, "0aabc", 1},
      {std::numeric_limits<int64_t>::min(), "0aabc", 1},
      {0, "0aabc", 1},
  };
  for (const auto& c : cases) {
    Frame f(12, 6);
    f.m()->Config.Properties.GutterWidth = c.gutter;
    f.setText(1, "abc", {0});
    f.draw();
    EXPECT_EQ(f.screen.RowText(1).substr(0, c.row.size()), c.row) << c.gutter;
    const Style cursor = f.cursor(f.m()->Config.Colors.CursorColor);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(f.screen.CellStyle(x, 1) == cursor, x == c.cursorX) << c.gutter << " " << x;
  }
}

TEST(DrawBuffer, CursorColourByModeInTheCurrentPaneOnly) {
  const std::pair<Mode, const char*> cases[] = {
      {ModeNormal, "CursorColor"}, {ModeWrite, "CursorColorWrite"},       {ModePalette, "CursorColor"},
      {ModeFind, "CursorColor"},   {static_cast<Mode>(7), "CursorColor"},
  };
  for (const auto& [mode, which] : cases) {
    Frame f(40, 8);
    f.m()->Config.Colors.CursorColor = "red";
    f.m()->Config.Colors.CursorColorWrite = "blue";
    AddBuffer(f.m(), true);  // buffer 2 to the right, current
    f.setText(1, "abc", {1});
    f.setText(2, "abc", {1});
    f.m()->Mode = mode;
    f.draw();
    const std::string colour = std::string(which) == "CursorColor" ? "red" : "blue";
    EXPECT_EQ(f.screen.CellStyle(20 + 6, 1), f.cursor(colour)) << String(mode);
    EXPECT_EQ(f.screen.CellStyle(6, 1), f.text()) << String(mode) << ": the other pane shows no cursor";
  }
}

TEST(DrawBuffer, CursorsPastTheRightEdgeAreNotDrawn) {
  Frame f(40, 8);
  AddBuffer(f.m(), true);  // panes of 20 columns; buffer 2 right, current
  const std::string line(30, 'x');
  f.setText(1, "left");
  f.setText(2, line, {13, 14, 15, 25});
  f.draw();
  const Style cursor = f.cursor(f.m()->Config.Colors.CursorColor);
  EXPECT_EQ(f.screen.CellStyle(20 + 18, 1), cursor);  // column 13: cell 13 + 4 + 1
  EXPECT_EQ(f.screen.CellStyle(20 + 19, 1), cursor);  // column 14: the pane's last cell
  EXPECT_EQ(f.row(1).size(), 40u);
  f.screen.Clear();
  f.buf(2).CM.Cursors = {At(15, 0)};
  Draw(f.m());
  for (int x = 0; x < 40; ++x) EXPECT_NE(f.screen.CellStyle(x, 1), cursor) << x;

  // In the left pane a cursor past its edge would land in the right pane.
  f.m()->BM.CurrentIdx = 1;
  f.setText(1, line, {17});
  f.screen.Clear();
  Draw(f.m());
  for (int x = 0; x < 40; ++x) EXPECT_NE(f.screen.CellStyle(x, 1), cursor) << x;
}

TEST(DrawBuffer, LongLineIsCutAtThePaneWidth) {
  Frame f(30, 6);
  std::string line(200, 'x');
  line[24] = 'y';  // the 25th character is the row's last cell
  f.setText(1, line + "\nnext", {0});
  f.draw();
  EXPECT_EQ(f.row(1), "   0 " + line.substr(0, 25));
  EXPECT_EQ(f.screen.CellText(29, 1), "y");
  EXPECT_EQ(f.row(2), "   1 next");
}

TEST(DrawBuffer, ManyCursorsOnlyTheVisibleOnesAtTheirColumns) {
  Frame f(20, 8);  // 5 text rows
  std::string text;
  std::vector<int64_t> cursors;
  for (int line = 0; line < 40; ++line) {
    cursors.push_back(static_cast<int64_t>(text.size()) + line % 6);
    text += "a\tbcdef\n";  // columns 0, 1 (a tab to column 4), 2..6
  }
  // Line 20 also holds cursors past the row's end and right of the pane.
  const auto line20 = static_cast<int64_t>(20 * 8);
  f.setText(1, text, cursors);
  auto& list = f.buf(1).CM.Cursors;
  list.insert(list.begin() + 21, {At(line20 + 6, 0), At(line20 + 7, 0)});
  f.buf(1).CM.PrimaryIdx = 20;
  f.buf(1).TopLine = 18;
  f.draw();
  ASSERT_EQ(f.buf(1).TopLine, 18);

  const Style cursor = f.cursor(f.m()->Config.Colors.CursorColor);
  const int screenCol[] = {0, 1, 4, 5, 6, 7};  // of rune columns 0 to 5
  for (int row = 0; row < 5; ++row) {
    const int line = 18 + row;
    std::vector<int> want{5 + screenCol[line % 6]};
    if (line == 20) want = {5 + screenCol[line % 6], 5 + 8, 5 + 9};
    std::vector<int> got;
    for (int x = 0; x < 20; ++x) {
      if (f.screen.CellStyle(x, 1 + row) == cursor) got.push_back(x);
    }
    EXPECT_EQ(got, want) << "line " << line;
  }
  EXPECT_EQ(f.screen.CellRune(5 + 9, 3), U' ') << "a cursor on the line break shows a space";
}

TEST(DrawBuffer, PrimaryCursorAtTheEndOfALongLine) {
  Frame f(30, 6);
  const std::string line(100000, 'z');
  f.setText(1, "top\n" + line, {4 + 100000});
  f.draw();
  EXPECT_EQ(f.buf(1).TopLine, 0);
  EXPECT_EQ(f.row(2), "   0 " + line.substr(0, 25));
  const Style cursor = f.cursor(f.m()->Config.Colors.CursorColor);
  for (int x = 0; x < 30; ++x) EXPECT_NE(f.screen.CellStyle(x, 2), cursor) << x;
}

// The rows walk down the text chunk by chunk: lines cut by a chunk's end,
// lines of just the bytes a row reads and of one more, lines far longer, a
// last line with and without a line break, seen from every first line.
TEST(DrawBuffer, RowsShowTheirLinesAcrossTheTextsChunks) {
  Frame f(40, 12);  // 9 text rows of 35 columns; a row reads 164 bytes
  const int textRows = 9, columns = 35;
  const int lengths[] = {0, 1, 34, 35, 36, 80, 163, 164, 165, 300, 5000, 2, 70};
  std::vector<std::string> lines;
  for (int k = 0; k < 392; ++k) {  // the last line one byte long
    std::string line;
    for (int c = 0; static_cast<int>(line.size()) < lengths[k % 13]; ++c) {
      line += (k + c) % 7 == 0 ? "\u00e9" : std::string(1, static_cast<char>('a' + (k + c) % 26));
    }
    lines.push_back(line);
  }
  // The runes a row shows: each letter and each e-acute one cell.
  const auto shown = [&](const std::string& line) {
    std::string out;
    int runes = 0;
    for (std::size_t i = 0; i < line.size() && runes < columns; ++runes) {
      const std::size_t size = static_cast<unsigned char>(line[i]) >= 0x80 ? 2 : 1;
      out += line.substr(i, size);
      i += size;
    }
    return out;
  };
  for (const bool finalBreak : {true, false}) {
    std::string text;
    std::vector<int64_t> starts;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      starts.push_back(static_cast<int64_t>(text.size()));
      text += lines[k];
      if (finalBreak || k + 1 < lines.size()) text += '\n';
    }
    const int lineCount = static_cast<int>(lines.size()) + (finalBreak ? 1 : 0);
    f.setText(1, text);
    for (int top = 0; top < lineCount; ++top) {
      const int64_t cursorAt = top < static_cast<int>(lines.size()) ? starts[static_cast<std::size_t>(top)]
                                                                    : static_cast<int64_t>(text.size());
      f.buf(1).CM.Cursors = {At(cursorAt, 0)};
      f.buf(1).TopLine = top;
      f.draw();
      ASSERT_EQ(f.buf(1).TopLine, top);
      for (int j = 0; j < textRows; ++j) {
        const int line = top + j;
        std::string want;
        if (line < static_cast<int>(lines.size())) {
          want = fmt::format("{:>4} ", j) + shown(lines[static_cast<std::size_t>(line)]);
        } else if (line < lineCount) {
          want = fmt::format("{:>4} ", j);
        }
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_EQ(f.row(1 + j), want) << "top " << top << ", line " << line << ", final break " << finalBreak;
      }
    }
  }
}

TEST(DrawContainerTabs, NumbersByDistanceFromTheActiveTab) {
  Frame f;
  AddBuffer(f.m(), false);
  AddBuffer(f.m(), false);
  f.buf(2).Path = "a.txt";
  auto* leaf = f.m()->LM.ActiveWorkspace()->RootContainer.Children[0].AsLeaf();
  ASSERT_NE(leaf, nullptr);
  ASSERT_EQ(leaf->Buffers, (std::vector<int>{1, 2, 3}));
  leaf->ActiveIdx = 1;
  f.m()->BM.CurrentIdx = 2;
  f.draw();
  EXPECT_EQ(f.row(0), "1: Buffer 1 0: a.txt 1: Buffer 3");
  const Colors& c = f.m()->Config.Colors;
  const Style tab = f.m()
                        ->Config.StyleDefault.Foreground(ColorFromString(c.TabForeground))
                        .Background(ColorFromString(c.TabBackground));
  const Style active = f.m()
                           ->Config.StyleDefault.Foreground(ColorFromString(c.TabForegroundActive))
                           .Background(ColorFromString(c.TabBackgroundActive));
  EXPECT_EQ(f.screen.CellStyle(0, 0), tab);
  EXPECT_TRUE(f.unwritten(11, 0)) << "the column after a tab is not written";
  EXPECT_EQ(f.screen.CellStyle(12, 0), active);
  EXPECT_EQ(f.screen.CellText(12, 0), "0");
  EXPECT_EQ(f.screen.CellStyle(21, 0), tab);
  EXPECT_EQ(f.screen.CellText(21, 0), "1");
}

TEST(DrawContainerTabs, SkippedIndicesAndTheOverflowMarker) {
  const struct {
    int width;
    std::vector<int> buffers;
    int active;
    std::string row;
  } cases[] = {
      {80, {1, 9, 2}, 1, "1: Buffer 1 2: Buffer 2"},  // 9 has no buffer: no label, no active tab
      {80, {1, 2}, 5, "1: Buffer 1 2: Buffer 2"},
      {23, {1, 2}, 0, "0: Buffer 1 1: Buffer 2"},  // exactly fits
      {22, {1, 2}, 0, "0: Buffer 1 >"},
      {12, {1, 2}, 0, "0: Buffer 1"},  // no column left for the marker
      {10, {1, 2}, 0, ">"},
  };
  for (const auto& c : cases) {
    Frame f(c.width, 6);
    AddBuffer(f.m(), false);
    auto* leaf = f.m()->LM.ActiveWorkspace()->RootContainer.Children[0].AsLeaf();
    leaf->Buffers = c.buffers;
    leaf->ActiveIdx = c.active;
    f.draw();
    EXPECT_EQ(f.row(0), c.row) << c.width;
  }
}

// Three panes made as the editor makes them: a side-by-side split whose right
// half is split again, stacked. On narrow screens the halves have no column:
// each tab row then shows ">" at its start column, which lies on the screen
// as long as the screen has one. Every other cell of the rows checked holds
// no marker (a narrow pane's text may show part of its gutter).
TEST(DrawContainerTabs, PanesWithoutAColumnShowTheMarkerAtTheirStart) {
  struct Cell {
    int x, y;
    bool operator==(const Cell&) const = default;
  };
  const struct {
    int width, height;
    int rows;  // the rows checked: the workspace area, on 1x1 the one row
    std::vector<Cell> markers;
  } cases[] = {
      {1, 1, 1, {{0, 0}}},                  // all three tab rows on row 0; the message row writes nothing there
      {1, 5, 3, {{0, 0}, {0, 1}}},          // left and top right on row 0, bottom right on row 1
      {2, 5, 3, {{0, 0}, {1, 0}, {1, 1}}},  // one column each
      {3, 5, 3, {{0, 0}, {1, 0}, {1, 1}}},  // column 2 is drawn by neither half
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Frame f(c.width, c.height);
    AddBuffer(f.m(), true);
    AddBuffer(f.m(), true);
    f.draw();
    const Colors& colors = f.m()->Config.Colors;
    const Style marker = f.m()
                             ->Config.StyleDefault.Foreground(ColorFromString(colors.TabForeground))
                             .Background(ColorFromString(colors.TabBackground));
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool expected = std::ranges::find(c.markers, Cell{x, y}) != c.markers.end();
        EXPECT_EQ(f.screen.CellText(x, y) == ">", expected) << x << "," << y;
        if (expected) {
          EXPECT_EQ(f.screen.CellStyle(x, y), marker) << x << "," << y;
        }
      }
    }
  }
}

TEST(Draw, StartUpTabAndEmptyWorkspaces) {
  Frame f;
  f.draw();
  EXPECT_EQ(f.row(0), "0: Buffer 1");

  for (int active : {3, 0}) {
    Frame g(30, 8);
    if (active == 0) RemoveActiveBuffer(g.m());  // workspace 0 is left empty
    g.m()->LM.ActiveIdx = active;
    g.draw();
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 30; ++x) ASSERT_TRUE(g.unwritten(x, y)) << active << ": " << x << "," << y;
    }
    EXPECT_FALSE(g.unwritten(0, 6)) << "the palette bar is still drawn";
    EXPECT_FALSE(g.m()->LM.Workspaces.contains(3)) << "drawing makes no entry";
  }
}

// Screens too small for the frame: what fits is drawn, nothing else, and the
// buffer keeps a valid first line and its cursor.
TEST(Draw, TinyScreensDrawWhatFits) {
  const struct {
    int width, height;
    std::vector<std::string> rows;
  } cases[] = {
      {0, 0, {}},
      {1, 1, {">"}},       // the tab row's overflow mark only
      {5, 2, {" 1", ""}},  // the bar, cut, and the message row
      {3, 3, {">", " 1", ""}},
      {80, 3, {"0: Buffer 1", " 1" + std::string(66, ' ') + "H    NORMAL", ""}},
      {80, 4, {"0: Buffer 1", "   0 def", " 1" + std::string(66, ' ') + "H    NORMAL", ""}},  // the cursor's line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Frame f(c.width, c.height);
    f.setText(1, "abc\ndef", {5});
    f.draw();
    std::vector<std::string> rows;
    for (int y = 0; y < c.height; ++y) rows.push_back(f.row(y));
    EXPECT_EQ(rows, c.rows);
    EXPECT_GE(f.buf(1).TopLine, 0);
    EXPECT_LE(f.buf(1).TopLine, 1);
    EXPECT_EQ(f.buf(1).CM.Cursors, (std::vector<Cursor>{At(5, 0)}));
  }
}

// Tabs expand to the next stop of every 4th column, counted in code points
// from the line's start; a cursor lands on the first cell of its character,
// or of a tab's run of spaces. Each line is drawn as the first of a buffer,
// once with the cursor on the line after (the row as drawn, up to the first
// cell the row leaves unwritten) and once with a cursor at each of its
// characters and at its end (the cursor cell and the character it shows).
// The stops do not follow TabWidthSpaces, which only the indenting reads.
TEST(DrawBuffer, TabsExpandToStopsAndCursorsLandOnTheirFirstCell) {
  const struct {
    const char* name;
    std::string line;
    std::string expanded;
    // The screen column of each rune column, the line's end included.
    std::vector<int64_t> columns;
  } cases[] = {
      {"an empty line", "", "", {0}},
      {"a lone tab", "\t", "    ", {0, 4}},
      {"a tab between two characters", "a\tb", "a   b", {0, 1, 4, 5}},
      {"a tab at a stop", "abcd\te", "abcd    e", {0, 1, 2, 3, 4, 8, 9}},
      {"two tabs at the start", "\t\tx", "        x", {0, 4, 8, 9}},
      {"a tab mid-word", "ab\tcd", "ab  cd", {0, 1, 2, 4, 5, 6}},
      {"several tabs", "a\tbc\t\td", "a   bc      d", {0, 1, 4, 5, 6, 8, 12, 13}},
      {"a tab after a multi-byte character", "é\tx", "é   x", {0, 1, 4, 5}},
      // The wide character counts one column, as every character does, and
      // takes two cells: the row is drawn one cell wider than it counts.
      {"a tab after a wide character", "中\tx", "中   x", {0, 1, 4, 5}},
      {"a tab after an invalid byte", "\xff\t", "\xEF\xBF\xBD   ", {0, 1, 4}},
  };
  for (int64_t tabWidthSpaces : {4, 0, 2, 8}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", TabWidthSpaces " + std::to_string(tabWidthSpaces));
      Frame f(40, 6);
      f.m()->Config.Properties.TabWidthSpaces = tabWidthSpaces;
      const Style text = f.text(), cursor = f.cursor(f.m()->Config.Colors.CursorColor);
      f.setText(1, c.line + "\n", {static_cast<int64_t>(c.line.size()) + 1});
      f.draw();
      std::string drawn;
      for (int x = 0; x < 40 && f.screen.CellStyle(x, 1) == text; ++x) drawn += f.screen.CellText(x, 1);
      EXPECT_EQ(drawn, "   1 " + c.expanded);
      // The cursor at the line's end lies where the expansion ends.
      ASSERT_EQ(c.columns.back(), static_cast<int64_t>(tovra::core::CountRunes(c.expanded)));

      std::string_view rest = c.line;
      for (std::size_t k = 0; k < c.columns.size(); ++k) {
        const int64_t offset = static_cast<int64_t>(c.line.size() - rest.size());
        const tovra::core::Decoded d = tovra::core::DecodeRune(rest);
        rest.remove_prefix(d.size);
        const char32_t shown = d.size == 0 || d.rune == '\t' ? U' ' : static_cast<char32_t>(d.rune);
        f.setText(1, c.line + "\n", {offset});
        f.draw();
        const int x = 5 + static_cast<int>(c.columns[k]);
        SCOPED_TRACE("rune column " + std::to_string(k));
        EXPECT_EQ(f.screen.CellStyle(x, 1), cursor);
        EXPECT_EQ(f.screen.CellRune(x, 1), shown);
        // One cursor cell (a wide one's right half shares its style).
        int cursors = 0;
        for (int cx = 0; cx < 40; ++cx) cursors += f.screen.CellStyle(cx, 1) == cursor && f.screen.CellText(cx, 1) != "";
        EXPECT_EQ(cursors, 1);
      }
    }
  }
}

}  // namespace
