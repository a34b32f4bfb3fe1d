#include "view/frame.hpp"

#include <algorithm>
#include <string_view>

#include "editor/model.hpp"
#include "view/draw.hpp"

namespace tovra::view {

using editor::Model;

namespace {

// The primary lines the frame being drawn planned; null outside one.
thread_local const std::vector<PlannedLine>* plannedLines = nullptr;

// More cursors than this in a pane's view are not looked at one by one: the
// pane is drawn whole.
constexpr std::size_t mostCursorsNoted = 256;

// The rows of the pane (from its top line, H of them) that hold a cursor.
void noteCursorRows(const buffer::Buffer& buf, int64_t top, int64_t curLine, int64_t height, std::vector<int64_t>& rows,
                    bool& everyRow) {
  const std::vector<buffer::Cursor>& cursors = buf.CM.Cursors.Vector();
  const auto keep = [&](int64_t line) {
    const int64_t row = line - top;
    if (row >= 0 && row < height && (rows.empty() || rows.back() != row)) rows.push_back(row);
  };
  if (cursors.size() == 1) {
    keep(curLine);  // the only cursor is the primary one
    return;
  }
  const core::ByteOffset from = buffer::OffsetForLine(buf, core::LineNumber{top});
  const core::ByteOffset to = buffer::OffsetForLine(buf, core::LineNumber{top + height});
  auto it = std::lower_bound(cursors.begin(), cursors.end(), from,
                             [](const buffer::Cursor& c, core::ByteOffset at) { return c.Offset < at; });
  for (std::size_t seen = 0; it != cursors.end() && it->Offset <= to; ++it) {
    if (++seen > mostCursorsNoted) {
      everyRow = true;
      return;
    }
    keep(buf.LI.LineForOffset(it->Offset.value()));
  }
}

}  // namespace

PlannedLine plannedPrimaryLine(const buffer::Buffer& buf) {
  if (plannedLines != nullptr) {
    for (const PlannedLine& planned : *plannedLines) {
      if (planned.buf == &buf) return planned;
    }
  }
  const int64_t line = primaryLine(buf).value();
  return {&buf, line, buf.LI.LineStartNear(primaryOffset(buf).value(), line)};
}

void FrameDrawer::notePrimaryLine(const buffer::Buffer& buf, const Pane* before,
                                  const buffer::Rope::ChangedRange& changed, Pane& now) {
  const int64_t offset = now.primaryOffset;
  // The text before the cursor's old place is as it was, so that place is
  // still on the line it was on, and that line starts where it did.
  if (!changed.known || (changed.any && changed.start < before->primaryOffset)) {
    now.curLine = buf.LI.LineForOffset(offset);
    now.curLineStart = buf.LI.LineStartNear(offset, now.curLine);
    return;
  }
  // The line's first piece: without a line break from the old place to the
  // new one, the cursor is still on it.
  std::string_view text;
  buf.Rope->ForEachChunk(before->curLineStart, buf.Rope->Len(), [&text](std::string_view chunk) {
    text = chunk;
    return false;
  });
  const int64_t from = std::min(offset, before->primaryOffset) - before->curLineStart;
  const int64_t to = std::max(offset, before->primaryOffset) - before->curLineStart;
  if (from >= 0 && to <= static_cast<int64_t>(text.size()) &&
      text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)).find('\n') ==
          std::string_view::npos) {
    now.curLine = before->curLine;
    now.curLineStart = before->curLineStart;
    now.curLineText = text;
    return;
  }
  now.curLine = buf.LI.LineForOffsetNear(offset, before->primaryOffset, before->curLine);
  now.curLineStart = now.curLine == before->curLine ? before->curLineStart : buf.LI.LineStartNear(offset, now.curLine);
}

bool FrameDrawer::noteTabs(Model* m, const layout::ContainerBuffers& leaf, const layout::Rect& row, Tabs& tabs) {
  bool changed = false;
  const auto note = [&changed](auto& kept, const auto& now) {
    if (kept == now) return;
    kept = now;
    changed = true;
  };
  note(tabs.row, row);
  note(tabs.leaf, leaf);
  note(tabs.bufferCount, m->BM.Buffers.size());
  tabs.paths.resize(leaf.Buffers.size());
  for (std::size_t i = 0; i < leaf.Buffers.size(); ++i) {
    const auto b = static_cast<std::size_t>(leaf.Buffers[i]);
    const bool labelled = leaf.Buffers[i] >= 0 && b < m->BM.Buffers.size();
    note(tabs.paths[i], labelled ? std::string_view(m->BM.Buffers[b].Path) : std::string_view());
  }
  const editor::Config& config = m->Config;
  const editor::Colors& colors = config.Colors;
  FrameStyles& styles = frameStyles();
  note(tabs.tab, styles.Tab.WithColors(config, colors.TabForeground, colors.TabBackground));
  note(tabs.tabActive, styles.TabActive.WithColors(config, colors.TabForegroundActive, colors.TabBackgroundActive));
  return changed;
}

void FrameDrawer::markRows(int64_t y, int64_t count) {
  const int64_t from = std::max<int64_t>(y, 0);
  const int64_t to = std::min<int64_t>(y + count, static_cast<int64_t>(rows_.size()));
  if (from >= to) return;
  for (int64_t row = from; row < to; ++row) rows_[static_cast<std::size_t>(row)] = 1;
  const bool first = markedFrom_ == markedTo_;
  markedFrom_ = first ? from : std::min(markedFrom_, from);
  markedTo_ = first ? to : std::max(markedTo_, to);
}

void FrameDrawer::planPane(Model* m, int bufferIdx, const layout::Rect& text, const Pane* before, Pane& now) {
  const int64_t height = text.Height;
  // Rows from..to of the pane (end excluded), clipped to it.
  const auto mark = [&](int64_t from, int64_t to) {
    from = std::max<int64_t>(from, 0);
    to = std::min(to, height);
    if (from < to) markRows(text.Y + from, to - from);
  };
  now.rect = text;
  now.bufferIdx = bufferIdx;
  now.cursorRows.clear();
  now.everyRow = false;
  now.curLineText = {};
  if (bufferIdx < 0) {
    now.isActive = false;
    now.store = now.revision = 0;
    now.topLine = now.curLine = now.primaryOffset = now.curLineStart = now.lineCount = now.gutterWidth = 0;
    now.textStyle = {};
    if (before == nullptr || !before->samePlaceAndLines(now)) mark(0, height);
    return;
  }

  buffer::Buffer& buf = m->BM.Buffers[static_cast<std::size_t>(bufferIdx)];
  const editor::Config& config = m->Config;
  now.isActive = bufferIdx == m->BM.CurrentIdx;
  now.store = buf.Rope ? buf.Rope->Identity() : 0;
  now.primaryOffset = primaryOffset(buf).value();
  // Where the text changed since the last frame; unknown when the pane
  // showed another text.
  buffer::Rope::ChangedRange changed;
  if (before != nullptr && buf.Rope && before->bufferIdx == bufferIdx && before->store == now.store)
    changed = buf.Rope->ChangedSince(before->revision);
  notePrimaryLine(buf, before, changed, now);
  plannedLines_.push_back({&buf, now.curLine, now.curLineStart});
  scrolled_.push_back({&buf, buf.TopLine});
  buffer::ScrollToShow(buf, core::LineNumber{now.curLine}, height);
  now.topLine = buf.TopLine;
  now.lineCount = buffer::LineCount(buf);
  now.revision = buf.Rope ? buf.Rope->Revision() : 0;
  now.gutterWidth = std::clamp<int64_t>(config.Properties.GutterWidth, 0, std::max(text.Width, 0));
  now.textStyle = frameStyles().Text.WithColors(config, config.Colors.MainForeground, config.Colors.MainBackground);
  if (now.isActive) noteCursorRows(buf, now.topLine, now.curLine, height, now.cursorRows, now.everyRow);

  if (before == nullptr || !before->samePlaceAndLines(now) || before->everyRow || now.everyRow) {
    mark(0, height);
    return;
  }
  if (now.revision != before->revision) {
    // The same lines as before, so the lines outside the changed range hold
    // what they held, at the same numbers.
    if (!changed.known) {
      mark(0, height);
      return;
    }
    if (changed.any) {
      // Counted from the cursor: an edit is mostly made where it stands,
      // and from its line's start up to it there is no line break.
      const auto lineOf = [&](int64_t offset) {
        if (offset >= now.curLineStart && offset <= now.primaryOffset) return now.curLine;
        return buf.LI.LineForOffsetNear(offset, now.primaryOffset, now.curLine);
      };
      const int64_t first = lineOf(changed.start) - now.topLine;
      const int64_t last = lineOf(changed.end) - now.topLine;
      mark(first, last + 1);
    }
  }
  // A cursor's cell, and the row it was on, may have moved within the rows.
  for (const int64_t row : before->cursorRows) mark(row, row + 1);
  for (const int64_t row : now.cursorRows) mark(row, row + 1);
}

void FrameDrawer::drawMarkedRows(Model* m) {
  // In the order a whole frame is drawn: a tab row may spill into the next
  // leaf's, which is drawn over it.
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    const Tabs& tabs = tabs_[i];
    if (isMarked(tabs.row.Y)) DrawContainerTabs(m, tabs.leaf, tabs.row);
    const Pane& pane = panes_[i];
    const int64_t from = std::max<int64_t>(markedFrom_, pane.rect.Y);
    const int64_t to = std::min<int64_t>(markedTo_, int64_t{pane.rect.Y} + pane.rect.Height);
    if (pane.bufferIdx < 0 || from >= to) continue;
    // The buffer as this pane scrolled it; the last pane showing it leaves
    // its final place, below.
    buffer::Buffer& buf = m->BM.Buffers[static_cast<std::size_t>(pane.bufferIdx)];
    buf.TopLine = pane.topLine;
    DrawPaneRows(m, buf, pane.isActive, pane.rect,
                 PaneFrame{pane.curLine, pane.curLineStart, pane.textStyle, pane.curLineText, &rows_,
                           from - pane.rect.Y, to - pane.rect.Y});
  }
  for (const Pane& pane : panes_) {
    if (pane.bufferIdx >= 0) m->BM.Buffers[static_cast<std::size_t>(pane.bufferIdx)].TopLine = pane.topLine;
  }
  // The two palette rows are drawn together (one may lie off the screen).
  if (isMarked(palette_.rect.Y) || isMarked(palette_.rect.Y + 1)) DrawNotedPalette(m, palette_);
}

void FrameDrawer::Draw(Model* m) {
  if (m->Screen == nullptr) return;
  const platform::term::ScreenSize size = m->Screen->Size();
  bool whole = whole_ || size != size_;
  rows_.assign(static_cast<std::size_t>(std::max(size.Height, 0)), 0);
  markedFrom_ = markedTo_ = 0;

  // Every pane scrolled and compared with the last frame's in the order
  // Draw takes them; a whole frame scrolls them back first, so that Draw
  // scrolls each as it would have.
  std::size_t count = 0;
  scrolled_.clear();
  plannedLines_.clear();
  forEachLeaf(m->LM.ActiveWorkspaceOrEmpty().RootContainer, layout::Rect{0, 0, size.Width, size.Height - 2},
              [&](const layout::ContainerBuffers& leaf, const layout::Rect& r) {
                if (count == tabs_.size()) tabs_.emplace_back();
                if (noteTabs(m, leaf, layout::Rect{r.X, r.Y, r.Width, 1}, tabs_[count]) || whole) markRows(r.Y, 1);
                if (count == planned_.size()) planned_.emplace_back();
                const Pane* before = !whole && count < panes_.size() ? &panes_[count] : nullptr;
                planPane(m, paneBufferIdx(m, leaf), paneRect(r), before, planned_[count]);
                ++count;
              });
  planned_.resize(count);
  tabs_.resize(count);
  if (count != panes_.size()) whole = true;
  std::swap(panes_, planned_);
  // The palette rows, when what they show changed.
  if (NotePalette(m, layout::Rect{0, size.Height - 2, size.Width, 2}, palette_) || whole) markRows(size.Height - 2, 2);
  size_ = size;
  whole_ = false;

  if (whole) {
    // Draw scrolls every buffer as the planning did, from where it was.
    for (auto it = scrolled_.rbegin(); it != scrolled_.rend(); ++it) it->buf->TopLine = it->topLine;
    struct Planned {
      explicit Planned(const std::vector<PlannedLine>& lines) { plannedLines = &lines; }
      ~Planned() { plannedLines = nullptr; }
    };
    m->Screen->Clear();
    const Planned planned(plannedLines_);
    view::Draw(m);
    return;
  }
  for (int64_t y = markedFrom_; y < markedTo_; ++y) {
    if (rows_[static_cast<std::size_t>(y)]) m->Screen->ClearRow(static_cast<int>(y));
  }
  drawMarkedRows(m);
}

}  // namespace tovra::view
