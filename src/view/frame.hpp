#pragma once
// Frames drawn over the last one. After an event only the screen rows it may
// have changed are cleared and drawn again; the cells come out as Draw on a
// cleared screen makes them. What a row shows is told from cheap facts kept
// per pane (its place, its buffer's store and revision, the first line, the
// primary cursor's line, the styles and the rows holding cursors); whenever
// one of them differs, or the store cannot say where its text changed, the
// whole pane is drawn again, and anything else (the size, the set of panes)
// draws the whole frame. A tab row and the palette rows are drawn again when
// anything they are drawn from differs. The rows are drawn from what the
// planning found (a pane's lines, scroll and style, the palette's facts),
// with no second walk of the layout.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/rope.hpp"
#include "view/draw.hpp"

namespace tovra::view {

// A buffer's primary line and where it starts, as a FrameDrawer's frame
// planned them.
struct PlannedLine {
  const buffer::Buffer* buf;
  int64_t line;
  int64_t start;
};

class FrameDrawer {
 public:
  // Draws the model's frame into the screen's cells; Show makes it visible.
  void Draw(editor::Model* m);
  // The next frame is drawn whole: for when the cells may not hold the last
  // frame this drawer drew (a resync, a continue after a stop, another
  // drawer).
  void ForceFullRedraw() { whole_ = true; }

 private:
  // What the text rows of one pane were drawn from.
  struct Pane {
    layout::Rect rect;   // the text rows, below the tab row
    int bufferIdx = -1;  // -1: the pane shows no buffer
    bool isActive = false;
    uint64_t store = 0;  // the text store's identity and revision
    uint64_t revision = 0;
    int64_t topLine = 0;
    int64_t curLine = 0;
    int64_t primaryOffset = 0;  // where the primary cursor was, on curLine
    int64_t curLineStart = 0;
    // The text from curLineStart as far as its stored piece goes, when this
    // frame read it (else empty); only the frame that read it uses it.
    std::string_view curLineText;
    int64_t lineCount = 0;
    int64_t gutterWidth = 0;
    platform::term::Style textStyle;
    // The pane's rows that hold a cursor, ascending; with everyRow, all may.
    std::vector<int64_t> cursorRows;
    bool everyRow = false;

    // The facts that, when any differs, leave no row as it was.
    bool samePlaceAndLines(const Pane& o) const {
      return rect == o.rect && bufferIdx == o.bufferIdx && isActive == o.isActive && store == o.store &&
             topLine == o.topLine && curLine == o.curLine && lineCount == o.lineCount && gutterWidth == o.gutterWidth &&
             textStyle == o.textStyle;
    }
  };

  // What a leaf's tab row was drawn from: its buffers, the active one, the
  // length of the buffer list (which indices get a label), their paths and
  // the two tab styles.
  struct Tabs {
    layout::Rect row;
    layout::ContainerBuffers leaf;
    std::size_t bufferCount = 0;
    std::vector<std::string> paths;
    platform::term::Style tab, tabActive;
  };
  // Brings `tabs` up to the leaf's tab row; answers whether any of it differed.
  static bool noteTabs(editor::Model* m, const layout::ContainerBuffers& leaf, const layout::Rect& row, Tabs& tabs);

  // Scrolls the pane's buffer as drawing it does and notes what it would be
  // drawn from; marks the rows that differ from `before` (null: all).
  void planPane(editor::Model* m, int bufferIdx, const layout::Rect& text, const Pane* before, Pane& now);
  void markRows(int64_t y, int64_t count);
  bool isMarked(int64_t y) const {
    return y >= 0 && y < static_cast<int64_t>(rows_.size()) && rows_[static_cast<std::size_t>(y)] != 0;
  }
  // Draws the marked rows, the rest of the screen left as it is: each
  // pane's rows as planned, its tab row and the palette rows when marked.
  void drawMarkedRows(editor::Model* m);

  // Notes the primary cursor's line and its start in `now`, from those in
  // `before` when the text before that cursor did not change since: a
  // typed key keeps it near, mostly on the same line, which is then told
  // from the line's first bytes (kept in now.curLineText for the drawing).
  // `changed` is where the text changed since `before` (unknown when
  // `before` is null or showed another text).
  static void notePrimaryLine(const buffer::Buffer& buf, const Pane* before, const buffer::Rope::ChangedRange& changed,
                              Pane& now);

  // A buffer's first line before the planning scrolled it.
  struct Scrolled {
    buffer::Buffer* buf;
    int64_t topLine;
  };

  bool whole_ = true;
  platform::term::ScreenSize size_{};
  std::vector<Pane> panes_;
  std::vector<Pane> planned_;
  std::vector<Scrolled> scrolled_;
  // The primary cursor's line of each buffer this frame draws, found once
  // for the planning and the drawing.
  std::vector<PlannedLine> plannedLines_;
  // Each leaf's tab row as last drawn, in the order Draw takes them.
  std::vector<Tabs> tabs_;
  // What the palette rows show.
  PaletteFacts palette_;
  // The screen rows this frame draws, all of them from markedFrom_ up to
  // markedTo_ (excluded).
  std::vector<char> rows_;
  int64_t markedFrom_ = 0, markedTo_ = 0;
};

// The line of the buffer's primary cursor and its start: as the
// FrameDrawer's frame being drawn planned them, else found.
PlannedLine plannedPrimaryLine(const buffer::Buffer& buf);

}  // namespace tovra::view
