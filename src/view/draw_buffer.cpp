// The text area of a pane: gutter, text rows and cursor cells.
//
// The work per frame is bounded by the pane, not by the text: each visible
// line is read only as far as W cells can show (a rune takes at most four
// bytes), and each row finds its cursors in the sorted cursor list by a
// search from where the row above left off, so neither a 10 MiB line nor
// 100,000 cursors slow a frame down.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "editor/model.hpp"
#include "layout/rect.hpp"
#include "view/draw.hpp"
#include "view/frame.hpp"

namespace tovra::view {

using editor::Config;
using editor::Model;
using editor::ModeWrite;

namespace {

using core::ByteOffset;
using core::LineNumber;
using core::RuneColumn;
using platform::term::Style;

constexpr int64_t maxRuneBytes = 4;

// Appends the runes of `bytes` to `out`, tabs expanded to the next stop (the
// stop counted by `col`, which is advanced), invalid bytes as U+FFFD, until
// `room` runes have been appended. Returns how many of the first bytes were
// copied as they are, each an ASCII character other than a tab: one rune and
// one screen column each.
std::size_t appendExpanded(std::string& out, std::string_view bytes, core::ScreenColumn& col, int64_t room) {
  int64_t appended = 0;
  std::size_t plain = 0;
  while (!bytes.empty() && appended < room) {
    // A run of ASCII bytes other than tabs: one rune per byte, copied as is.
    const auto limit = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(bytes.size()), room - appended));
    std::size_t run = core::PrintableAsciiPrefix(bytes.substr(0, limit));
    while (run < limit && static_cast<unsigned char>(bytes[run]) < 0x80 && bytes[run] != '\t') ++run;
    if (run > 0) {
      if (appended == 0) plain = run;
      out.append(bytes.data(), run);
      bytes.remove_prefix(run);
      col += static_cast<int64_t>(run);
      appended += static_cast<int64_t>(run);
      continue;
    }
    const core::Decoded d = core::DecodeRune(bytes);
    bytes.remove_prefix(d.size);
    if (d.rune == '\t') {
      const core::ScreenColumn stop = nextScreenColumn(col, true);
      const int64_t spaces = std::min((stop - col).value(), room - appended);
      out.append(static_cast<std::size_t>(spaces), ' ');
      col = stop;
      appended += spaces;
    } else {
      core::AppendRune(out, d.rune);
      ++col;
      ++appended;
    }
  }
  return plain;
}

// Walks the runes of a line prefix, giving the screen column of each rune
// column in ascending order (the cursors of a row are sorted).
class VisualColumns {
 public:
  explicit VisualColumns(std::string_view line) : rest_(line) {}

  // The screen column of rune column runeCol; runeCol never decreases.
  core::ScreenColumn At(core::RuneColumn runeCol) {
    while (runes_ < runeCol && !rest_.empty()) {
      const auto lead = static_cast<unsigned char>(rest_.front());
      if (lead < 0x80 && lead != '\t') {
        // An ASCII character other than a tab: one column, no decoding.
        rest_.remove_prefix(1);
        ++col_;
        ++runes_;
        continue;
      }
      const core::Decoded d = core::DecodeRune(rest_);
      rest_.remove_prefix(d.size);
      col_ = nextScreenColumn(col_, d.rune == '\t');
      ++runes_;
    }
    return col_ + (runeCol - runes_).value();  // past the prefix: runes count one each
  }

 private:
  std::string_view rest_;
  core::RuneColumn runes_{0};
  core::ScreenColumn col_{0};
};

struct CursorCell {
  int x;
  int y;
  core::Rune rune;
};

// The first index from `start` on whose cursor is not `before`, in the
// sorted list: steps of growing length find the stretch, a binary search
// finds the index in it, so the cost grows with the log of the distance.
template <class Before>
std::size_t firstNotBefore(const std::vector<buffer::Cursor>& cursors, std::size_t start, Before before) {
  std::size_t low = start, step = 1;
  while (low + step < cursors.size() && before(cursors[low + step])) {
    low += step;
    step *= 2;
  }
  const auto from = cursors.begin() + static_cast<std::ptrdiff_t>(low);
  const auto to = cursors.begin() + static_cast<std::ptrdiff_t>(std::min(low + step, cursors.size()));
  return static_cast<std::size_t>(std::partition_point(from, to, before) - cursors.begin());
}

// The cursors whose offsets lie in [from, to], searched from `start`, where
// every cursor before lies before `from`: the rows of a pane go down the
// text, so each finds its cursors near where the row above left off.
std::pair<std::size_t, std::size_t> cursorsBetween(const buffer::CursorManager& cm, ByteOffset from, ByteOffset to,
                                                   std::size_t start) {
  const auto& cursors = cm.Cursors;
  if (cursors.size() == 1) {
    // One cursor, on the row or not: no search.
    const std::size_t first = start >= 1 || cursors[0].Offset < from ? 1 : 0;
    return {first, first == 0 && cursors[0].Offset <= to ? 1 : first};
  }
  const std::size_t first = firstNotBefore(cursors, std::min(start, cursors.size()),
                                           [from](const buffer::Cursor& c) { return c.Offset < from; });
  const std::size_t last = firstNotBefore(cursors, first, [to](const buffer::Cursor& c) { return c.Offset <= to; });
  return {first, last};
}

const buffer::Cursor& primaryCursor(const buffer::CursorManager& cm) {
  const auto idx = static_cast<std::size_t>(std::clamp<int64_t>(cm.PrimaryIdx, 0, int64_t(cm.Cursors.size()) - 1));
  return cm.Cursors[idx];
}

// Everything one row of a pane needs to know about the pane.
struct Pane {
  const buffer::Buffer& buf;
  layout::Rect rect;
  int64_t gutterWidth;  // clamped to [0, W]: wider gutters show nothing more
  LineNumber curLine;
  Style textStyle;
};

// Where a row's bytes begin in the text, and the bytes themselves: from the
// start of its line, at most the bytes a row or a cursor can use, the line
// break left out.
struct RowBytes {
  ByteOffset start;
  std::string_view prefix;
  // A row cut by a chunk's end has its carriedSize bytes put together in the
  // scratch's carried bytes, from carriedAt on (none for the other rows);
  // prefix is set once they are all there.
  std::size_t carriedAt = 0;
  std::size_t carriedSize = 0;
};

// Kept from frame to frame, so that a frame allocates nothing.
struct DrawScratch {
  std::vector<RowBytes> rows;
  std::string carried;
  std::vector<CursorCell> cells;
  std::string row;
};

DrawScratch& drawScratch() {
  static thread_local DrawScratch scratch;
  return scratch;
}

// The bytes of `count` rows, from line `top`, which starts at `start`, in one
// walk down the text: each row ends at the line break found among its bytes
// as the chunks come, so no line start is looked up but after a line too
// long to show whole.
class RowWalk {
 public:
  RowWalk(const buffer::Buffer& buf, LineNumber top, int64_t count, int64_t usable, DrawScratch& s)
      : buf_(buf), top_(top), count_(count), looked_(static_cast<std::size_t>(usable) + 1), s_(s) {}

  // From `start`, whose first bytes the caller may have read already (in
  // `known`, none or part of a stored piece): the walk goes on after them.
  void Collect(ByteOffset start, std::string_view known) {
    s_.rows.clear();
    s_.carried.clear();
    const ByteOffset length{buffer::Len(buf_)};
    rowStart_ = start;
    jumped_ = false;
    if (!known.empty() && wantMore()) visit(known);
    while (buf_.Rope && wantMore() && rowStart_ < length) {
      jumped_ = false;
      // One reference captured: the visitor is kept without an allocation.
      // The row in progress has its first seen_ bytes already.
      buf_.Rope->ForEachChunk((rowStart_ + static_cast<int64_t>(seen_)).value(), length.value(),
                              [this](std::string_view chunk) { return visit(chunk); });
      if (jumped_) continue;
      // The walk reached the end of the text, which ends its last line.
      if (seen_ > 0) finish({}, length);
      break;
    }
    // The empty line after a final line break, or rows without text.
    while (wantMore()) finish({}, rowStart_);
    for (RowBytes& row : s_.rows) {
      if (row.carriedSize > 0) row.prefix = std::string_view(s_.carried).substr(row.carriedAt, row.carriedSize);
    }
  }

 private:
  bool wantMore() const { return static_cast<int64_t>(s_.rows.size()) < count_; }

  // Ends the row in progress with the bytes of the current chunk in `tail`.
  void finish(std::string_view tail, ByteOffset next) {
    RowBytes row{rowStart_, tail};
    if (seen_ > 0) {
      row.carriedAt = s_.carried.size() - seen_;
      row.carriedSize = seen_ + tail.size();
      s_.carried.append(tail);
    }
    s_.rows.push_back(row);
    rowStart_ = next;
    seen_ = 0;
  }

  // Answers whether the walk goes on to the next chunk.
  bool visit(std::string_view chunk) {
    while (!chunk.empty()) {
      const std::size_t wanted = looked_ - seen_;
      const std::string_view window = chunk.substr(0, wanted);
      const std::size_t lineBreak = window.find('\n');
      if (lineBreak != std::string_view::npos) {
        chunk.remove_prefix(lineBreak + 1);
        finish(window.substr(0, lineBreak), rowStart_ + static_cast<int64_t>(seen_ + lineBreak + 1));
        if (!wantMore()) return false;
      } else if (window.size() == wanted) {
        // A row's bytes and one more without a line break: the row shows
        // the first ones, and the next row's line start is looked up.
        const LineNumber line = top_ + static_cast<int64_t>(s_.rows.size());
        finish(window.substr(0, wanted - 1), buffer::OffsetForLine(buf_, line + 1));
        jumped_ = true;
        return false;
      } else {
        s_.carried.append(window);
        seen_ += window.size();
        return true;
      }
    }
    return true;
  }

  const buffer::Buffer& buf_;
  const LineNumber top_;
  const int64_t count_;
  const std::size_t looked_;  // a row's usable bytes and one more
  DrawScratch& s_;
  ByteOffset rowStart_{0};
  std::size_t seen_ = 0;  // bytes of the row in progress in earlier chunks, kept in carried
  bool jumped_ = false;
};

// The gutter: the number right-aligned in `width` columns, then a space.
void formatGutter(std::string& out, int64_t number, int64_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const auto length = static_cast<int64_t>(end - digits);
  out.assign(static_cast<std::size_t>(std::max<int64_t>(width - length, 0)), ' ');
  out.append(digits, end);
  out += ' ';
}

// What the rows of one pane's frame share, made once by DrawBuffer and
// passed to each row by reference.
struct RowDrawing {
  const Pane& pane;
  platform::term::Screen& screen;
  // Whether the rows collect the cells of their cursors (into cells).
  bool withCursors;
  std::vector<CursorCell>& cells;
  // The row's characters, reused from row to row.
  std::string& row;
  // The rows' cursor search starts here; each row leaves it after its
  // cursors, since the rows go down the text.
  std::size_t nextCursor = 0;
};

// One row of a pane: row index shows line, which starts at bytes.start, of
// which bytes.prefix holds the bytes a row or a cursor can use (its line
// break left out: it shows nothing).
struct PaneRow {
  int64_t index;
  LineNumber line;
  const RowBytes& bytes;
};

// Draws the row and collects the cells of the cursors on it.
void drawRow(RowDrawing& d, const PaneRow& r) {
  const Pane& pane = d.pane;
  const int64_t j = r.index;
  const LineNumber line = r.line;
  const ByteOffset pieceStart = r.bytes.start;
  const std::string_view prefix = r.bytes.prefix;
  std::string& row = d.row;
  const int64_t W = pane.rect.Width;
  const LineNumber top{pane.buf.TopLine};
  const int64_t relLine = (std::max(top + j, pane.curLine) - std::min(top + j, pane.curLine)).value();

  formatGutter(row, relLine, pane.gutterWidth);
  if (static_cast<int64_t>(row.size()) > W) row.resize(static_cast<std::size_t>(W));  // ASCII only
  core::ScreenColumn col{0};
  const auto plain = static_cast<int64_t>(appendExpanded(row, prefix, col, W - static_cast<int64_t>(row.size())));
  d.screen.WriteString(pane.rect.X, pane.rect.Y + static_cast<int>(j), row, pane.textStyle);

  if (!d.withCursors) return;
  const auto [first, last] =
      cursorsBetween(pane.buf.CM, pieceStart, pieceStart + static_cast<int64_t>(prefix.size()), d.nextCursor);
  d.nextCursor = last;
  VisualColumns visual(prefix);
  // Within the line's leading ASCII bytes a cursor's line, column and
  // character are read off the prefix: each byte is one rune there. Up to
  // the first tab each is one screen column as well; past the plain bytes
  // the end of the ASCII ones is looked for once.
  int64_t asciiEnd = -1;
  for (std::size_t k = first; k < last; ++k) {
    const ByteOffset offset = pane.buf.CM.Cursors[k].Offset;
    const int64_t at = (offset - pieceStart).value();  // the cursor's byte in prefix
    if (line.value() >= 0 && at >= 0 && at < plain) {
      const int64_t x = at + pane.gutterWidth + 1;
      if (x >= W) continue;  // the cell would lie right of the pane
      d.cells.push_back({pane.rect.X + static_cast<int>(x), pane.rect.Y + static_cast<int>(j),
                         core::Rune(prefix[static_cast<std::size_t>(at)])});
      continue;
    }
    if (asciiEnd < 0) {
      asciiEnd =
          plain + static_cast<int64_t>(std::find_if(prefix.begin() + plain, prefix.end(),
                                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
                                       (prefix.begin() + plain));
    }
    const bool inAscii = line.value() >= 0 && at >= 0 && at < asciiEnd;
    const buffer::LineColumn lc =
        inAscii ? buffer::LineColumn{line, RuneColumn{at}} : buffer::LineCol(pane.buf, offset);
    const int64_t screenLine = (lc.Line - top).value();
    if (lc.Line != line || screenLine < 0 || screenLine >= pane.rect.Height) continue;
    if (lc.Column.value() >= W) continue;  // the screen column is at least the rune column
    const core::ScreenColumn visCol = visual.At(lc.Column);
    if (visCol.value() >= W) continue;
    const int64_t x = visCol.value() + pane.gutterWidth + 1;
    if (x >= W) continue;  // the cell would lie right of the pane
    const core::Rune rune = !inAscii ? buffer::RuneAt(pane.buf, offset)
                            : prefix[static_cast<std::size_t>(at)] == '\t'
                                ? core::Rune(' ')
                                : core::Rune(prefix[static_cast<std::size_t>(at)]);
    d.cells.push_back({pane.rect.X + static_cast<int>(x), pane.rect.Y + static_cast<int>(screenLine), rune});
  }
}

}  // namespace

ByteOffset primaryOffset(const buffer::Buffer& buf) {
  return std::clamp(primaryCursor(buf.CM).Offset, ByteOffset{0}, ByteOffset{buffer::Len(buf)});
}

LineNumber primaryLine(const buffer::Buffer& buf) {
  // Only the line is needed: LineCol would also count the runes before the
  // cursor, which on a long line is all of it.
  return LineNumber{buf.LI.LineForOffset(primaryOffset(buf).value())};
}

void DrawBuffer(Model* m, buffer::Buffer& buf, bool isActive, const layout::Rect& rect) {
  const PlannedLine primary = plannedPrimaryLine(buf);
  buffer::ScrollToShow(buf, LineNumber{primary.line}, rect.Height);
  const Config& config = m->Config;
  DrawPaneRows(
      m, buf, isActive, rect,
      PaneFrame{primary.line,
                primary.start,
                frameStyles().Text.WithColors(config, config.Colors.MainForeground, config.Colors.MainBackground),
                {},
                nullptr,
                0,
                rect.Height});
}

void DrawPaneRows(Model* m, const buffer::Buffer& buf, bool isActive, const layout::Rect& rect,
                  const PaneFrame& frame) {
  if (rect.Height <= 0 || rect.Width <= 0) return;
  const Config& config = m->Config;
  const LineNumber curLine{frame.curLine};
  const Pane pane{buf, rect, std::clamp<int64_t>(config.Properties.GutterWidth, 0, rect.Width), curLine,
                  frame.textStyle};
  const int64_t H = rect.Height;
  const LineNumber top{buf.TopLine};
  const int64_t lineCount = buffer::LineCount(buf);
  const bool lastLineShown = (top + H).value() >= lineCount;
  // A line start; the primary cursor's line's is known.
  const auto lineStart = [&](LineNumber line) {
    return line == curLine ? ByteOffset{frame.curLineStart} : buffer::OffsetForLine(buf, line);
  };

  // One row per line from TopLine on, the empty last line after a final line
  // break counted: the line index says how many without reading the text.
  // A line before the last has text after its start.
  int64_t lines = 1;
  if (top.value() < lineCount - 1 || lineStart(top).value() < buffer::Len(buf))
    lines = lastLineShown ? lineCount - top.value() : H;
  const int64_t rows = std::min(lines, H);

  DrawScratch& scratch = drawScratch();
  // W runes of a line are all a row or a cursor can use.
  const int64_t usable = maxRuneBytes * rect.Width + maxRuneBytes;
  std::vector<CursorCell>& cells = scratch.cells;
  cells.clear();
  RowDrawing drawing{pane, *m->Screen, isActive, cells, scratch.row};
  // Each run of rows the frame draws is read in one walk; the rows it keeps
  // are not read at all.
  const std::vector<char>* const drawnRows = frame.drawnRows;
  const auto drawn = [&rect, drawnRows](int64_t j) {
    if (drawnRows == nullptr) return true;
    const int64_t y = rect.Y + j;
    return y >= 0 && y < static_cast<int64_t>(drawnRows->size()) && (*drawnRows)[static_cast<std::size_t>(y)] != 0;
  };
  const int64_t endRow = std::min(rows, frame.endRow);
  for (int64_t first = std::max<int64_t>(frame.firstRow, 0); first < endRow;) {
    if (!drawn(first)) {
      ++first;
      continue;
    }
    int64_t end = first + 1;
    while (end < endRow && drawn(end)) ++end;
    const std::string_view known = top + first == curLine ? frame.curLineText : std::string_view();
    // The cursor's line alone, with its line break among the bytes read
    // already (as a walk would find it): no walk.
    const std::size_t lineBreak =
        end - first == 1 ? known.substr(0, static_cast<std::size_t>(usable) + 1).find('\n') : std::string_view::npos;
    const RowBytes cursorRow{ByteOffset{frame.curLineStart}, known.substr(0, std::min(lineBreak, known.size()))};
    if (lineBreak == std::string_view::npos)
      RowWalk(buf, top + first, end - first, usable, scratch).Collect(lineStart(top + first), known);
    const RowBytes* const read = lineBreak == std::string_view::npos ? scratch.rows.data() : &cursorRow;
    for (int64_t j = first; j < end; ++j) drawRow(drawing, PaneRow{j, top + j, read[j - first]});
    first = end;
  }

  // Only the pane of the current buffer shows cursors, drawn after all rows.
  if (isActive) {
    const std::string& cursorColor = m->Mode == ModeWrite ? config.Colors.CursorColorWrite : config.Colors.CursorColor;
    const Style cursorStyle = frameStyles().Cursor.WithBackground(config, cursorColor);
    for (const CursorCell& c : cells) m->Screen->SetCell(c.x, c.y, c.rune, cursorStyle);
  }
  // What one huge frame needed is not kept for the ordinary ones.
  constexpr std::size_t keptBytes = std::size_t{1} << 20;
  if (scratch.carried.capacity() > keptBytes) std::string().swap(scratch.carried);
  if (cells.capacity() * sizeof(CursorCell) > keptBytes) std::vector<CursorCell>().swap(cells);
}

}  // namespace tovra::view
