// The text area of a pane: gutter, text rows and cursor cells.
//
// The work per frame is bounded by the pane, not by the text: each visible
// line is read only as far as W cells can show (a rune takes at most four
// bytes), and each row finds its cursors in the sorted cursor list by a
// search from where the row above left off, so neither a 10 MiB line nor
// 100,000 cursors slow a frame down.
#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "editor/model.hpp"
#include "layout/rect.hpp"
#include "view/draw.hpp"

namespace tovra::view {

using editor::Config;
using editor::Model;
using editor::ModeWrite;
using editor::StyleWithBackground;
using editor::StyleWithColors;

namespace {

using core::ByteOffset;
using core::LineNumber;
using core::RuneColumn;
using platform::term::Style;

constexpr int64_t maxRuneBytes = 4;

// Appends the runes of `bytes` to `out`, tabs expanded to the next stop (the
// stop counted by `col`, which is advanced), invalid bytes as U+FFFD, until
// `room` runes have been appended. Returns the runes appended.
int64_t appendExpanded(std::string& out, std::string_view bytes, core::ScreenColumn& col, int64_t room) {
  int64_t appended = 0;
  while (!bytes.empty() && appended < room) {
    // A run of ASCII bytes other than tabs: one rune per byte, copied as is.
    const auto limit = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(bytes.size()), room - appended));
    std::size_t run = core::PrintableAsciiPrefix(bytes.substr(0, limit));
    while (run < limit && static_cast<unsigned char>(bytes[run]) < 0x80 && bytes[run] != '\t') ++run;
    if (run > 0) {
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
  return appended;
}

// Walks the runes of a line prefix, giving the screen column of each rune
// column in ascending order (the cursors of a row are sorted).
class VisualColumns {
 public:
  explicit VisualColumns(std::string_view line) : rest_(line) {}

  // The screen column of rune column runeCol; runeCol never decreases.
  core::ScreenColumn At(core::RuneColumn runeCol) {
    while (runes_ < runeCol && !rest_.empty()) {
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
  const std::size_t first =
      firstNotBefore(cursors, std::min(start, cursors.size()), [from](const buffer::Cursor& c) { return c.Offset < from; });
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

// The bytes of [start, end) of the text into out, replacing what it held.
void readInto(const buffer::Rope& rope, ByteOffset from, ByteOffset to, std::string& out) {
  out.clear();
  const int64_t start = std::clamp<int64_t>(from.value(), 0, rope.Len());
  const int64_t end = std::clamp<int64_t>(to.value(), start, rope.Len());
  rope.ForEachChunk(start, end, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
}

// The gutter: the number right-aligned in `width` columns, then a space.
void formatGutter(std::string& out, int64_t number, int64_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const auto length = static_cast<int64_t>(end - digits);
  out.assign(static_cast<std::size_t>(std::max<int64_t>(width - length, 0)), ' ');
  out.append(digits, end);
  out += ' ';
}

// Draws row j, the line that starts at pieceStart, of which prefix holds the
// bytes a row or a cursor can use (its line break left out: it shows
// nothing), and collects the cells of the cursors on it. row is the
// caller's, reused from row to row.
void drawRow(const Pane& pane, int64_t j, LineNumber line, ByteOffset pieceStart, bool withCursors,
             platform::term::Screen& screen, std::vector<CursorCell>& cells, std::string_view prefix,
             std::string& row, std::size_t& nextCursor) {
  const int64_t W = pane.rect.Width;
  const LineNumber top{pane.buf.TopLine};
  const int64_t relLine = (std::max(top + j, pane.curLine) - std::min(top + j, pane.curLine)).value();

  formatGutter(row, relLine, pane.gutterWidth);
  if (static_cast<int64_t>(row.size()) > W) row.resize(static_cast<std::size_t>(W));  // ASCII only
  core::ScreenColumn col{0};
  appendExpanded(row, prefix, col, W - static_cast<int64_t>(row.size()));
  screen.WriteString(pane.rect.X, pane.rect.Y + static_cast<int>(j), row, pane.textStyle);

  if (!withCursors) return;
  const auto [first, last] =
      cursorsBetween(pane.buf.CM, pieceStart, pieceStart + static_cast<int64_t>(prefix.size()), nextCursor);
  nextCursor = last;
  VisualColumns visual(prefix);
  // Within the line's leading ASCII bytes a cursor's line, column and
  // character are read off the prefix: each byte is one rune there.
  const auto asciiEnd =
      first == last ? 0
                    : static_cast<int64_t>(std::find_if(prefix.begin(), prefix.end(),
                                                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
                                           prefix.begin());
  for (std::size_t k = first; k < last; ++k) {
    const ByteOffset offset = pane.buf.CM.Cursors[k].Offset;
    const int64_t at = (offset - pieceStart).value();  // the cursor's byte in prefix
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
    cells.push_back({pane.rect.X + static_cast<int>(x), pane.rect.Y + static_cast<int>(screenLine), rune});
  }
}

}  // namespace

std::string expandTabs(std::string_view s) {
  std::string out;
  core::ScreenColumn col{0};
  appendExpanded(out, s, col, std::numeric_limits<int64_t>::max());
  return out;
}

core::ScreenColumn visualCol(std::string_view lineText, core::RuneColumn runeCol) {
  core::ScreenColumn col{0};
  for (core::RuneColumn i{0}; i < runeCol && !lineText.empty(); ++i) {
    const core::Decoded d = core::DecodeRune(lineText);
    lineText.remove_prefix(d.size);
    col = nextScreenColumn(col, d.rune == '\t');
  }
  return col;
}

void DrawBuffer(Model* m, buffer::Buffer& buf, bool isActive, const layout::Rect& rect) {
  // Only the line is needed: LineCol would also count the runes before the
  // cursor, which on a long line is all of it.
  const LineNumber curLine{buf.LI.LineForOffset(
      std::clamp(primaryCursor(buf.CM).Offset, ByteOffset{0}, ByteOffset{buffer::Len(buf)}).value())};
  buffer::ScrollToShow(buf, curLine, rect.Height);
  if (rect.Height <= 0 || rect.Width <= 0) return;

  const Config& config = m->Config;
  const Pane pane{buf, rect, std::clamp<int64_t>(config.Properties.GutterWidth, 0, rect.Width), curLine,
                  StyleWithColors(config, config.Colors.MainForeground, config.Colors.MainBackground)};
  const int64_t H = rect.Height;
  const LineNumber top{buf.TopLine};
  const int64_t lineCount = buffer::LineCount(buf);
  const bool lastLineShown = (top + H).value() >= lineCount;
  const ByteOffset length{buffer::Len(buf)};
  const ByteOffset start = buffer::OffsetForLine(buf, top);
  const ByteOffset end = lastLineShown ? length : buffer::OffsetForLine(buf, top + H);

  // The visible range split after every line break: one piece per line from
  // TopLine on, plus an empty last one after a final line break. The line
  // index says how many without reading the text.
  int64_t pieces = 1;
  if (end > start) pieces = lastLineShown ? lineCount - top.value() : H + 1;
  const int64_t rows = std::min(pieces, H);

  std::vector<CursorCell> cells;
  std::string bytes;
  std::string row;
  // W runes of a line are all a row or a cursor can use.
  const int64_t usable = maxRuneBytes * rect.Width + maxRuneBytes;
  // When the visible range is no longer than every row's bytes together,
  // as with lines of ordinary length, it is read at once and the rows take
  // their bytes from it; else each row reads its own.
  const bool readAtOnce = (end - start).value() <= rows * (usable + 1);
  if (readAtOnce && end > start && buf.Rope) readInto(*buf.Rope, start, end, bytes);
  ByteOffset pieceStart = start;
  std::size_t nextCursor = 0;  // the rows' cursor search starts here
  for (int64_t j = 0; j < rows; ++j) {
    const LineNumber line = top + j;
    ByteOffset nextStart = start;
    std::string_view prefix;
    if (end > start && buf.Rope) {
      // The row's bytes and one more: the next line starts after the line
      // break found among them, so the rows walk down the text once; only
      // past a line too long to show whole is its end looked up.
      const ByteOffset readEnd = std::min(end, pieceStart + usable + 1);
      if (readAtOnce) {
        const auto from = std::min(static_cast<std::size_t>((pieceStart - start).value()), bytes.size());
        prefix = std::string_view(bytes).substr(from, static_cast<std::size_t>((readEnd - pieceStart).value()));
      } else {
        readInto(*buf.Rope, pieceStart, readEnd, bytes);
        prefix = bytes;
      }
      const std::size_t lineBreak = prefix.find('\n');
      if (lineBreak != std::string::npos) {
        prefix = prefix.substr(0, lineBreak);
        nextStart = pieceStart + static_cast<int64_t>(lineBreak) + 1;
      } else {
        nextStart = readEnd == end ? length : buffer::OffsetForLine(buf, line + 1);
        prefix = prefix.substr(0, static_cast<std::size_t>(usable));
      }
    }
    drawRow(pane, j, line, pieceStart, isActive, *m->Screen, cells, prefix, row, nextCursor);
    pieceStart = nextStart;
  }

  // Only the pane of the current buffer shows cursors, drawn after all rows.
  if (!isActive) return;
  const std::string& cursorColor = m->Mode == ModeWrite ? config.Colors.CursorColorWrite : config.Colors.CursorColor;
  const Style cursorStyle = StyleWithBackground(config, cursorColor);
  for (const CursorCell& c : cells) m->Screen->SetCell(c.x, c.y, c.rune, cursorStyle);
}

}  // namespace tovra::view
