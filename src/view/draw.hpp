#pragma once
// Drawing of the frame: the panes of the active workspace above the last two
// rows, and the palette rows (DrawPalette) below them. Only the styles are
// kept between frames (FrameStyles); the one lasting effect on the model is
// that every drawn buffer's TopLine follows its primary cursor. FrameDrawer
// (frame.hpp) draws a frame over the last one, only the rows that changed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/units.hpp"
#include "editor/config.hpp"
#include "editor/mode.hpp"
#include "layout/rect.hpp"

namespace tovra::buffer {
struct Buffer;
}

namespace tovra::editor {
struct Model;
}

namespace tovra::view {

// Tab stops on screen lie at every 4th column of a line.
inline constexpr int64_t tabWidth = 4;

// The screen column after a rune drawn at `col`: the next tab stop for a
// tab, else the column to the right.
constexpr core::ScreenColumn nextScreenColumn(core::ScreenColumn col, bool isTab) {
  return isTab ? col - col.value() % tabWidth + tabWidth : col + 1;
}

// Every style the frame is drawn in, each kept from frame to frame with the
// colour strings it was made from (CachedStyle). One set per thread: the
// strings are compared at every use, so models drawn by turns share it
// safely.
struct FrameStyles {
  editor::CachedStyle Text, Cursor;
  editor::CachedStyle Tab, TabActive;
  editor::CachedStyle Bar, Workspace, WorkspaceActive;
  editor::CachedStyle Input, InputCursor;
  editor::CachedStyle Messages[3];  // info, warning, error
};
FrameStyles& frameStyles();

// Draws the whole frame into the screen's cell buffer (not shown yet).
void Draw(editor::Model* m);
void DrawWorkspace(editor::Model* m, const layout::Workspace& ws, const layout::Rect& rect);
void DrawContainer(editor::Model* m, const layout::Container& c, const layout::Rect& rect);
// The tab row on rect's top row; rect.Height is not read.
void DrawContainerTabs(editor::Model* m, const layout::ContainerBuffers& leaf, const layout::Rect& rect);
void DrawContainerBuffers(editor::Model* m, const layout::ContainerBuffers& leaf, const layout::Rect& rect);
// Text rows, gutter and, when isActive, the cursors; scrolls the buffer so
// its primary cursor is in view.
void DrawBuffer(editor::Model* m, buffer::Buffer& buf, bool isActive, const layout::Rect& rect);
// What the rows of a pane are drawn from besides the buffer, known before:
// the primary cursor's line, where it starts and the text from there as
// far as it was read (none, or part of one stored piece, valid until the
// text changes), the text style, and the screen rows drawn (a flag per
// row; null: all of them), of which none lies outside the pane's rows
// firstRow to endRow (end excluded).
struct PaneFrame {
  int64_t curLine;
  int64_t curLineStart;
  platform::term::Style textStyle;
  std::string_view curLineText;
  const std::vector<char>* drawnRows;
  int64_t firstRow;
  int64_t endRow;
};
// DrawBuffer's rows and cursors, the buffer scrolled already.
void DrawPaneRows(editor::Model* m, const buffer::Buffer& buf, bool isActive, const layout::Rect& rect,
                  const PaneFrame& frame);

// Calls visit(leaf, rect) for every leaf under c in the order they are
// drawn, with the leaf's whole rectangle: its tab row on top, its pane below.
template <class Visit>
void forEachLeaf(const layout::Container& c, const layout::Rect& rect, Visit&& visit) {
  const int length = layout::NonNilLen(c.Children);
  if (length == 0) return;
  const layout::Rect part = layout::RectDivide(rect, c.Split, length);
  for (int i = 0; i < 2; ++i) {
    const layout::Rect r = layout::RectDisplace(part, c.Split, i);
    const layout::ContainerNode& child = c.Children[static_cast<std::size_t>(i)];
    if (const auto* leaf = child.AsLeaf()) {
      visit(*leaf, r);
    } else if (const auto* inner = child.AsContainer()) {
      forEachLeaf(*inner, r, visit);
    }
  }
}
// A leaf's pane: its rectangle below the tab row.
inline layout::Rect paneRect(const layout::Rect& leaf) { return {leaf.X, leaf.Y + 1, leaf.Width, leaf.Height - 1}; }
// The index of the buffer a leaf's pane shows, or -1 when it shows none.
int paneBufferIdx(const editor::Model* m, const layout::ContainerBuffers& leaf);
// The offset of the buffer's primary cursor, kept within the text.
core::ByteOffset primaryOffset(const buffer::Buffer& buf);
// The line of the buffer's primary cursor.
core::LineNumber primaryLine(const buffer::Buffer& buf);

// The palette bar on row r.Y and the palette input or message line on r.Y + 1.
void DrawPalette(editor::Model* m, const layout::Rect& r);
// Everything the palette rows are drawn from: two frames with equal facts
// show the same palette rows. The styles the rows do not use (those of
// another mode, of a message not shown) are plain.
struct PaletteFacts {
  layout::Rect rect;
  int screenWidth = 0;
  editor::Mode mode = editor::ModeNormal;
  std::string text;        // the palette buffer's
  uint64_t textStore = 0;  // the store and revision text was taken from
  uint64_t textRevision = 0;
  std::vector<int64_t> cursors;  // the palette buffer's, in palette mode
  std::vector<int64_t> workspaces;
  int64_t activeWorkspace = 0;
  bool horizontal = false;
  int64_t gutter = 0;
  std::string pending;     // the keys of a count or chord begun
  std::string diagnostic;  // the model's diagnostic text
  platform::term::Style barStyle, workspaceStyle, workspaceActiveStyle;
  platform::term::Style inputStyle, inputCursorStyle;
  platform::term::Style messageStyles[3];  // info, warning, error
};
// Brings f up to the model, in place; answers whether any of it differed.
bool NotePalette(editor::Model* m, const layout::Rect& r, PaletteFacts& f);
// The palette rows as f, brought up to the model, says they are.
void DrawNotedPalette(editor::Model* m, const PaletteFacts& f);

}  // namespace tovra::view
