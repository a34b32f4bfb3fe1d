#include "platform/term/cells.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <bit>
#include <cstddef>

namespace tovra::platform::term {
namespace {

// A cluster longer than this many code points keeps only its first ones: no
// terminal draws more marks on one cell.
constexpr std::size_t maxClusterRunes = 32;

bool isControl(Rune r) { return r < 0x20 || (r >= 0x7F && r < 0xA0); }

bool isCombiningMark(Rune r) {
  auto category = utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

int runeWidth(Rune r) { return utf8proc_charwidth(static_cast<utf8proc_int32_t>(r)); }

// A glyph built in place: a space to sit on, then at most maxClusterRunes
// code points of four bytes each.
struct GlyphBytes {
  char Bytes[1 + core::MaxRuneBytes * maxClusterRunes];
  std::size_t Length = 0;
  int Width = 1;

  std::string_view View() const { return {Bytes, Length}; }
  // Invalid runes as U+FFFD.
  void Append(Rune r) { Length += core::EncodeRuneTo(Bytes + Length, r); }
};

void makeGlyph(Rune base, std::span<const Rune> combining, GlyphBytes& glyph) {
  glyph.Length = 0;
  base = VisibleRune(base);
  int width = runeWidth(base);
  if (width <= 0) {
    if (isCombiningMark(base)) {
      // A mark with nothing to sit on gets a space to sit on.
      glyph.Bytes[glyph.Length++] = ' ';
      width = 1;
    } else {
      // Zero-width format characters (bidi overrides, zero-width spaces)
      // would let the terminal's idea of the row drift from ours.
      base = core::RuneError;
      width = 1;
    }
  }
  glyph.Append(base);
  std::size_t runes = 1;
  for (Rune r : combining) {
    if (runes >= maxClusterRunes) break;
    if (isControl(r)) continue;
    glyph.Append(r);
    ++runes;
  }
  glyph.Width = width >= 2 ? 2 : 1;
}

bool printableAscii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Marks the index of a long cluster in a cell that was sent: it matches no
// index of a cell drawn, so that two cells with equal bytes never hold long
// clusters.
constexpr std::uint32_t shownLongIndex = 0xFFFFFFFF;

}  // namespace

Rune VisibleRune(Rune r) {
  if (r < 0x20) return 0x2400 + r;  // the Control Pictures block: U+2400 NUL to U+241F US
  if (r == 0x7F) return 0x2421;     // DEL
  if (r >= 0x80 && r < 0xA0) return core::RuneError;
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
  auto first = core::DecodeRune(text.substr(pos));
  pos += first.size;
  runes.push_back(first.rune);
  utf8proc_int32_t state = 0;
  while (pos < text.size()) {
    auto next = core::DecodeRune(text.substr(pos));
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(runes.back()),
                                         static_cast<utf8proc_int32_t>(next.rune), &state)) {
      break;
    }
    runes.push_back(next.rune);
    pos += next.size;
  }
  return pos;
}

CellBuffer::PackedStyle CellBuffer::pack(Style style) {
  auto color = [](Color c) { return static_cast<std::uint32_t>(c.GetKind()) << 24 | c.Value(); };
  return {color(style.Fg()), color(style.Bg()), style.Attrs()};
}

Style CellBuffer::Unpack(PackedStyle style) {
  auto color = [](std::uint32_t packed) {
    std::uint32_t value = packed & 0xFFFFFF;
    switch (static_cast<Color::Kind>(packed >> 24)) {
      case Color::Kind::Palette:
        return Color::Palette(static_cast<int>(value));
      case Color::Kind::Rgb:
        return Color::Hex(value);
      case Color::Kind::Default:
        break;
    }
    return Color::Default();
  };
  return Style().Foreground(color(style.Fg)).Background(color(style.Bg)).Attributes(style.Attrs);
}

std::uint32_t CellBuffer::longIndex(const Stored& cell) {
  std::uint32_t i;
  std::memcpy(&i, cell.Bytes, sizeof i);
  return i;
}

std::string_view CellBuffer::textOf(const Stored& cell) const {
  if (cell.Length == longText) return long_[longIndex(cell)];
  return {cell.Bytes, cell.Length};
}

Cell CellBuffer::At(int x, int y) const {
  ready(y);
  const Stored& cell = cells_[index(x, y)];
  return Cell{textOf(cell), Unpack({cell.Fg, cell.Bg, cell.Attrs}), cell.Width};
}

void CellBuffer::Resize(int width, int height) {
  for (int y = 0; y < height_; ++y) ready(y);
  width = std::clamp(width, 0, MaxSide);
  height = std::clamp(height, 0, MaxSide);
  if (width > 0) height = std::min(height, static_cast<int>(MaxCells / static_cast<std::size_t>(width)));
  std::vector<Stored> cells(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < std::min(height, height_); ++y) {
    for (int x = 0; x < std::min(width, width_); ++x) {
      cells[static_cast<std::size_t>(y) * width + x] = cells_[index(x, y)];
    }
    // A wide cell cut in half by the new right edge becomes a space; one
    // that ends at the edge stays whole.
    if (width > 0 && width < width_) {
      Stored& last = cells[static_cast<std::size_t>(y) * width + width - 1];
      if (last.Width == 2) setStored(last, " ", 1, {last.Fg, last.Bg, last.Attrs});
    }
  }
  cells_ = std::move(cells);
  width_ = width;
  height_ = height;
  // The kept content is not made by any recorded write.
  Row kept;
  kept.FromBlank = false;
  rows_.assign(static_cast<std::size_t>(height), kept);
  unsent_.assign((static_cast<std::size_t>(height) + 63) / 64, 0);
  plain_.resize(static_cast<std::size_t>(width));
  Invalidate();
  if (long_.size() > 2 * cells_.size() + 64) compactLong();
}

void CellBuffer::setStored(Stored& cell, std::string_view text, int width, PackedStyle style) const {
  // Written in place, field by field: a cell built aside and copied in
  // would be read back before its byte stores land.
  std::uint32_t longAt = 0;
  if (text.size() > inlineBytes) {
    // Overwritten long clusters pile up when the buffer is drawn over
    // without a Clear; drop them once they outnumber the cells.
    if (long_.size() >= 2 * cells_.size() + 64) compactLong();
    longAt = static_cast<std::uint32_t>(long_.size());
    long_.emplace_back(text);
  }
  cell.Fg = style.Fg;
  cell.Bg = style.Bg;
  cell.Attrs = style.Attrs;
  cell.Width = static_cast<std::uint8_t>(width);
  std::memset(cell.Bytes, 0, inlineBytes);
  if (text.size() <= inlineBytes) {
    cell.Length = static_cast<std::uint8_t>(text.size());
    std::memcpy(cell.Bytes, text.data(), text.size());
  } else {
    cell.Length = longText;
    std::memcpy(cell.Bytes, &longAt, sizeof longAt);
  }
}

CellBuffer::AsciiCell CellBuffer::asciiCell(PackedStyle style) {
  Stored cell;
  cell.Fg = style.Fg;
  cell.Bg = style.Bg;
  cell.Attrs = style.Attrs;
  cell.Width = 1;
  cell.Length = 1;
  std::memset(cell.Bytes, 0, inlineBytes);
  AsciiCell words;
  std::memcpy(&words, &cell, sizeof cell);
  return words;
}

void CellBuffer::setAscii(Stored& cell, char c, const AsciiCell& blank) {
  // Two word stores; the character goes into Bytes[0], the low byte of the
  // second word's upper half.
  static_assert(std::endian::native == std::endian::little && offsetof(Stored, Bytes) == 12);
  const AsciiCell words{blank.Low, blank.High | std::uint64_t{static_cast<unsigned char>(c)} << 32};
  std::memcpy(static_cast<void*>(&cell), &words, sizeof words);
}

void CellBuffer::fillBlank(Stored* cells, int count) {
  // One wide store a cell: a cell built and assigned goes field by field.
  const Words blank = words(Stored{});
#pragma GCC unroll 8
  for (int i = 0; i < count; ++i) std::memcpy(static_cast<void*>(&cells[i]), &blank, sizeof blank);
}

void CellBuffer::compactLong() const {
  std::vector<std::string> kept;
  for (Stored& cell : cells_) {
    if (cell.Length != longText) continue;
    auto i = static_cast<std::uint32_t>(kept.size());
    kept.push_back(std::move(long_[longIndex(cell)]));
    std::memcpy(cell.Bytes, &i, sizeof i);
  }
  long_ = std::move(kept);
}

void CellBuffer::breakWideAround(int x, int y) const {
  Stored& cell = cells_[index(x, y)];
  if (cell.Width == 0 && x > 0) {
    Stored& left = cells_[index(x - 1, y)];
    setStored(left, " ", 1, {left.Fg, left.Bg, left.Attrs});
  }
  if (cell.Width == 2 && x + 1 < width_) {
    Stored& right = cells_[index(x + 1, y)];
    setStored(right, " ", 1, {right.Fg, right.Bg, right.Attrs});
  }
}

void CellBuffer::put(int x, int y, std::string_view text, int width, PackedStyle style) const {
  if (width == 2 && x + 1 >= width_) {
    text = " ";
    width = 1;
  }
  if (cells_[index(x, y)].Width != 1) breakWideAround(x, y);
  if (width == 2 && cells_[index(x + 1, y)].Width != 1) breakWideAround(x + 1, y);
  setStored(cells_[index(x, y)], text, width, style);
  if (width == 2) setStored(cells_[index(x + 1, y)], "", 0, style);
}

void CellBuffer::record(int y, RowJournal::Kind kind, int x, PackedStyle style, std::string_view payload) {
  Row& row = rows_[static_cast<std::size_t>(y)];
  if (row.Writes.Size() > 64 * static_cast<std::size_t>(width_) + 4096) {
    // Far more than a frame writes on a row: drawn over and over without a
    // Clear or a read. The cells are made now and the writes let go, so the
    // record stays small; the row then cannot be kept as it was next frame.
    ready(y);
    row.Writes.Restart();
    row.FromBlank = false;
  }
  row.Writes.Record(kind, x, style, payload);
  markUnsent(y);
}

void CellBuffer::applyWrites(int y) const {
  rows_[static_cast<std::size_t>(y)].Writes.ApplyPending([&](const RowJournal::Write& w) {
    if (w.WriteKind == RowJournal::Kind::Plain) {
      writePlain(w.X, y, w.Payload, asciiCell(w.Style));
      return;
    }
    if (w.WriteKind == RowJournal::Kind::Text) {
      writeText<true>(w.X, y, w.Payload, w.Style);
      return;
    }
    marks_.resize(w.Payload.size() / sizeof(Rune));
    std::memcpy(marks_.data(), w.Payload.data(), w.Payload.size());
    setContentNow(w.X, y, marks_[0], std::span<const Rune>(marks_).subspan(1), w.Style);
  });
}

void CellBuffer::makeReady(int y) const {
  Row& row = rows_[static_cast<std::size_t>(y)];
  if (row.Cleared) {
    row.Cleared = false;
    row.FromBlank = true;
    if (row.BeforeShown && row.Writes.RepeatsBefore()) {
      // The same writes as before the Clear: the cells already show them.
      row.Writes.TakeAllApplied();
      return;
    }
    fillBlank(cells_.data() + index(0, y), width_);
    row.Writes.ReapplyAll();
  }
  applyWrites(y);
  row.Sent = false;
}

void CellBuffer::setContentNow(int x, int y, Rune mainc, std::span<const Rune> combining, PackedStyle style) const {
  if (combining.empty() && mainc < 0x80 && printableAscii(static_cast<unsigned char>(mainc))) {
    Stored& cell = cells_[index(x, y)];
    if (cell.Width != 1) breakWideAround(x, y);
    setAscii(cell, static_cast<char>(mainc), asciiCell(style));
    return;
  }
  GlyphBytes glyph;
  makeGlyph(mainc, combining, glyph);
  put(x, y, glyph.View(), glyph.Width, style);
}

void CellBuffer::SetContent(int x, int y, Rune mainc, std::span<const Rune> combining, Style style) {
  if (!Contains(x, y)) return;
  // The base rune, then the combining ones.
  std::string runes(reinterpret_cast<const char*>(&mainc), sizeof mainc);
  runes.append(reinterpret_cast<const char*>(combining.data()), combining.size_bytes());
  record(y, RowJournal::Kind::Content, x, pack(style), runes);
}

template <bool Store>
CellBuffer::TextEnd CellBuffer::writeText(int x, int y, std::string_view text, PackedStyle packed) const {
  const AsciiCell blank = asciiCell(packed);
  const std::size_t size = text.size();
  GlyphBytes glyph;
  std::size_t pos = 0;
  bool plain = true;
  while (pos < size && x < width_) {
    // A printable ASCII character followed by another ASCII one (or by
    // nothing) is a cluster of its own, one column wide, shown as itself:
    // a run of them, as far as the row has cells, but for a last one that
    // a non-ASCII character follows.
    std::size_t run = core::PrintableAsciiPrefix(text.substr(pos, static_cast<std::size_t>(width_ - x)));
    if (run > 0 && pos + run < size && static_cast<unsigned char>(text[pos + run]) >= 0x80) --run;
    if (run > 0) {
      if constexpr (Store) writePlain(x, y, text.substr(pos, run), blank);
      pos += run;
      x += static_cast<int>(run);
      continue;
    }
    plain = false;
    const std::size_t next = NextCluster(text, pos, cluster_);
    if (cluster_[0] == '\n' || (cluster_[0] == '\r' && cluster_.size() > 1 && cluster_[1] == '\n')) break;
    makeGlyph(cluster_[0], std::span<const Rune>(cluster_).subspan(1), glyph);
    if (x + glyph.Width > width_) break;
    if constexpr (Store) put(x, y, glyph.View(), glyph.Width, packed);
    x += glyph.Width;
    pos = next;
  }
  return {x, pos, plain};
}

void CellBuffer::writePlain(int x, int y, std::string_view text, const AsciiCell& blank) const {
  Stored* const cells = cells_.data() + index(x, y);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (cells[i].Width != 1) breakWideAround(x + static_cast<int>(i), y);
    setAscii(cells[i], text[i], blank);
  }
}

int CellBuffer::WriteString(int x, int y, std::string_view text, Style style) {
  if (!Contains(x, y)) return x;
  const PackedStyle packed = pack(style);
  const TextEnd end = writeText<false>(x, y, text, packed);
  // Only the clusters that show are recorded: the same clusters, cut where
  // the row ends, are what a long text writes.
  if (end.Column > x) {
    record(y, end.Plain ? RowJournal::Kind::Plain : RowJournal::Kind::Text, x, packed, text.substr(0, end.Bytes));
  }
  return end.Column;
}

void CellBuffer::Clear() {
  for (int y = 0; y < height_; ++y) ClearRow(y);
}

void CellBuffer::ClearRow(int y) {
  Row& row = rows_[static_cast<std::size_t>(y)];
  if (!row.Cleared) row.BeforeShown = row.FromBlank && row.Writes.AllApplied();
  // Writes after a Clear that no read applied are dropped; the cells
  // still show what they showed.
  row.Writes.Clear(!row.Cleared);
  row.Cleared = true;
  markUnsent(y);
}

bool CellBuffer::longDirty(std::size_t i) const {
  const Stored& now = cells_[i];
  const Stored& sent = shown_[i];
  if (now.Fg != sent.Fg || now.Bg != sent.Bg || now.Attrs != sent.Attrs || now.Width != sent.Width) return true;
  auto it = shownLong_.find(i);
  return it == shownLong_.end() || it->second != long_[longIndex(now)];
}

void CellBuffer::markCleanLong(std::size_t i) {
  const Stored& now = cells_[i];
  shownLong_[i] = long_[longIndex(now)];
  Stored& sent = shown_[i];
  sent = now;
  std::memcpy(sent.Bytes, &shownLongIndex, sizeof shownLongIndex);
}

void CellBuffer::Invalidate() {
  for (Row& row : rows_) row.Sent = false;
  for (int y = 0; y < height_; ++y) markUnsent(y);
  // A cell that a terminal never receives: it differs from every real cell,
  // so a cell compared with it is always sent.
  Stored neverShown;
  neverShown.Width = 255;
  neverShown.Length = 0;
  neverShown.Bytes[0] = 0;
  shown_.assign(cells_.size(), neverShown);
  shownLong_.clear();
}

}  // namespace tovra::platform::term
