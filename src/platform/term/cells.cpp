#include "platform/term/cells.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace tovra::platform::term {
namespace {

// A cluster longer than this many code points keeps only its first ones: no
// terminal draws more marks on one cell.
constexpr std::size_t maxClusterRunes = 32;

bool isControl(Rune r) { return r < 0x20 || (r >= 0x7F && r < 0xA0); }

bool isCombiningMark(Rune r) {
  auto category = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC ||
         category == UTF8PROC_CATEGORY_ME;
}

int runeWidth(Rune r) { return utf8proc_charwidth(static_cast<utf8proc_int32_t>(r)); }

// A cell that a terminal never receives: it differs from every real cell, so
// a cell compared with it is always sent.
const Cell neverShown{"", Style(), 255};

} // namespace

Rune VisibleRune(Rune r) {
  if (r < 0x20) return 0x2400 + r; // the Control Pictures block: U+2400 NUL to U+241F US
  if (r == 0x7F) return 0x2421;    // DEL
  if (r >= 0x80 && r < 0xA0) return util::RuneError;
  return r;
}

std::size_t NextCluster(std::string_view text, std::size_t pos, std::vector<Rune>& runes) {
  runes.clear();
  if (pos >= text.size()) return pos;
  // Two ASCII characters in a row never join, unless they are CR LF.
  auto lead = static_cast<unsigned char>(text[pos]);
  bool asciiNext = pos + 1 >= text.size() || static_cast<unsigned char>(text[pos + 1]) < 0x80;
  if (lead < 0x80 && asciiNext && !(lead == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')) {
    runes.push_back(lead);
    return pos + 1;
  }
  auto first = util::DecodeRune(text.substr(pos));
  pos += first.size;
  runes.push_back(first.rune);
  utf8proc_int32_t state = 0;
  while (pos < text.size()) {
    auto next = util::DecodeRune(text.substr(pos));
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(runes.back()),
                                         static_cast<utf8proc_int32_t>(next.rune), &state)) {
      break;
    }
    runes.push_back(next.rune);
    pos += next.size;
  }
  return pos;
}

Glyph MakeGlyph(Rune base, std::span<const Rune> combining) {
  Glyph glyph;
  base = VisibleRune(base);
  int width = runeWidth(base);
  if (width <= 0) {
    if (isCombiningMark(base)) {
      // A mark with nothing to sit on gets a space to sit on.
      glyph.Text.push_back(' ');
      width = 1;
    } else {
      // Zero-width format characters (bidi overrides, zero-width spaces)
      // would let the terminal's idea of the row drift from ours.
      base = util::RuneError;
      width = 1;
    }
  }
  util::AppendRune(glyph.Text, base);
  std::size_t runes = 1;
  for (Rune r : combining) {
    if (runes >= maxClusterRunes) break;
    if (isControl(r)) continue;
    util::AppendRune(glyph.Text, r);
    ++runes;
  }
  glyph.Width = width >= 2 ? 2 : 1;
  return glyph;
}

void CellBuffer::Resize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<Cell> cells(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < std::min(height, height_); ++y) {
    for (int x = 0; x < std::min(width, width_); ++x) {
      cells[static_cast<std::size_t>(y) * width + x] = cells_[index(x, y)];
    }
    // A wide cell cut in half by the new right edge becomes a space.
    if (width > 0 && width < width_) {
      Cell& last = cells[static_cast<std::size_t>(y) * width + width - 1];
      if (last.Width != 1) last = Cell{" ", last.CellStyle, 1};
    }
  }
  cells_ = std::move(cells);
  width_ = width;
  height_ = height;
  shown_.assign(cells_.size(), neverShown);
}

void CellBuffer::breakWideAround(int x, int y) {
  Cell& cell = cells_[index(x, y)];
  if (cell.Width == 0 && x > 0) {
    Cell& left = cells_[index(x - 1, y)];
    left = Cell{" ", left.CellStyle, 1};
  }
  if (cell.Width == 2 && x + 1 < width_) {
    Cell& right = cells_[index(x + 1, y)];
    right = Cell{" ", right.CellStyle, 1};
  }
}

void CellBuffer::putGlyph(int x, int y, Glyph glyph, Style style) {
  if (glyph.Width == 2 && x + 1 >= width_) glyph = Glyph{" ", 1};
  breakWideAround(x, y);
  if (glyph.Width == 2) breakWideAround(x + 1, y);
  cells_[index(x, y)] = Cell{std::move(glyph.Text), style, static_cast<std::uint8_t>(glyph.Width)};
  if (glyph.Width == 2) cells_[index(x + 1, y)] = Cell{"", style, 0};
}

void CellBuffer::SetContent(int x, int y, Rune mainc, std::span<const Rune> combining, Style style) {
  if (!Contains(x, y)) return;
  putGlyph(x, y, MakeGlyph(mainc, combining), style);
}

int CellBuffer::WriteString(int x, int y, std::string_view text, Style style) {
  if (!Contains(x, y)) return x;
  std::vector<Rune> cluster;
  std::size_t pos = 0;
  while (pos < text.size() && x < width_) {
    pos = NextCluster(text, pos, cluster);
    if (cluster[0] == '\n' || (cluster[0] == '\r' && cluster.size() > 1 && cluster[1] == '\n')) break;
    Glyph glyph = MakeGlyph(cluster[0], std::span<const Rune>(cluster).subspan(1));
    if (x + glyph.Width > width_) break;
    int width = glyph.Width;
    putGlyph(x, y, std::move(glyph), style);
    x += width;
  }
  return x;
}

void CellBuffer::Clear() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

bool CellBuffer::IsDirty(int x, int y) const { return cells_[index(x, y)] != shown_[index(x, y)]; }

void CellBuffer::MarkClean(int x, int y) { shown_[index(x, y)] = cells_[index(x, y)]; }

void CellBuffer::Invalidate() { std::fill(shown_.begin(), shown_.end(), neverShown); }

} // namespace tovra::platform::term
