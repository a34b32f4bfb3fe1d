#pragma once
// The cell buffer behind every screen: what each cell shows, kept apart from
// what the terminal was last sent, so that a frame sends only the changes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/term/cell_journal.hpp"
#include "platform/term/screen.hpp"

namespace tovra::platform::term {

// A cell as read back from a buffer. Text points into the buffer and stays
// valid until that cell is next written, the buffer cleared or resized.
struct Cell {
  // The grapheme cluster the cell shows, as UTF-8; never a control
  // character. Empty for the right half of a wide cell.
  std::string_view Text = " ";
  Style CellStyle;
  // Columns taken: 1, 2 for a wide cluster, 0 for the right half of one.
  std::uint8_t Width = 1;

  bool operator==(const Cell&) const = default;
};

// The visible stand-in for a control character, or r itself.
Rune VisibleRune(Rune r);
// Reads the grapheme cluster that starts at text[pos] into runes (each
// invalid byte one U+FFFD) and returns the position after it.
std::size_t NextCluster(std::string_view text, std::size_t pos, std::vector<Rune>& runes);

// Writes are recorded row by row and applied to a row's cells when they are
// first read (by At, a frame or a resize). A row whose writes after a Clear
// are those before it (the row's journal keeps both) already holds their
// cells: it is neither cleared nor written again, and, once sent, not
// compared with what was sent either; a row not written at all is not even
// visited. So a frame costs in proportion to the rows that changed, while
// every read sees what the writes, applied in order, make.
class CellBuffer {
 public:
  CellBuffer(int width = 0, int height = 0) { Resize(width, height); }

  // The most cells a buffer holds: a terminal that reports a larger size
  // (up to 65535 x 65535 can be reported) gets its top-left part drawn.
  static constexpr int MaxSide = 4096;
  static constexpr std::size_t MaxCells = std::size_t{1} << 20;  // 16 MiB for each copy

  // Keeps what fits of the old content; new cells are blank. The size is
  // clamped to MaxSide on each side and to MaxCells in all.
  void Resize(int width, int height);
  ScreenSize Size() const { return {width_, height_}; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  void SetContent(int x, int y, Rune mainc, std::span<const Rune> combining, Style style);
  int WriteString(int x, int y, std::string_view text, Style style);
  // Every cell a space in the plain default style.
  void Clear();
  // Every cell of row y so (y on the screen).
  void ClearRow(int y);

  Cell At(int x, int y) const;

  using PackedStyle = term::PackedStyle;
  static Style Unpack(PackedStyle style);

  // Change tracking for a terminal: a cell is dirty when it differs from
  // what was last sent, or after Invalidate.
  // The first row from y on that may hold a dirty cell, or the height: the
  // rows written, cleared or invalidated since they were last marked clean,
  // so that a frame visits only those.
  int NextRowToSend(int y) const {
    for (auto word = static_cast<std::size_t>(y) / 64; word < unsent_.size(); ++word) {
      std::uint64_t bits = unsent_[word];
      if (word == static_cast<std::size_t>(y) / 64) bits &= ~std::uint64_t{0} << (y % 64);
      if (bits != 0) return static_cast<int>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    return height_;
  }
  // Whether any cell of row y may be dirty (a row holding a long cluster
  // always may, until MarkRowClean).
  bool IsRowDirty(int y) const {
    if (width_ == 0 || !isUnsent(y)) return false;
    ready(y);
    Row& row = rows_[static_cast<std::size_t>(y)];
    if (!row.Sent) row.Sent = firstDirty(y, 0) == width_;
    return !row.Sent;
  }
  // Dirty cells as ForEachChange gives them: one cell, or with Plain a run
  // of cells in one style that each show one byte in one column. Text is
  // valid until the next call or the cell's next write.
  struct Change {
    std::string_view Text;
    PackedStyle CellStyle;
    int Width;  // the columns taken; 0 for the right half of a wide cell
    bool Plain;
  };
  // Calls send(x, change) for the dirty cells of row y, left to right, and
  // marks them clean: one pass over the row's cells and what was sent,
  // with no lookup per cell.
  template <class Send>
  void ForEachChange(int y, Send&& send);
  // Every cell of row y was marked clean.
  void MarkRowClean(int y) {
    rows_[static_cast<std::size_t>(y)].Sent = true;
    unsent_[static_cast<std::size_t>(y) / 64] &= ~(std::uint64_t{1} << (y % 64));
  }
  void Invalidate();

 private:
  // A cell as kept: plain bytes without padding, so that two cells compare
  // as two words, and small, since a frame clears and compares every cell
  // of the rows drawn, mostly out of a cold cache. A cluster
  // of up to inlineBytes bytes (any single code point) is kept in the cell,
  // zero-filled after its end; a longer one is kept apart, and the cell
  // holds its index.
  static constexpr std::size_t inlineBytes = 4;
  static constexpr std::uint8_t longText = 0xFF;
  struct Stored {
    std::uint32_t Fg = 0;  // as in PackedStyle
    std::uint32_t Bg = 0;
    std::uint16_t Attrs = 0;
    std::uint8_t Width = 1;
    std::uint8_t Length = 1;  // bytes of Bytes used, or longText
    char Bytes[inlineBytes] = {' '};
  };
  static_assert(sizeof(Stored) == 16 && std::has_unique_object_representations_v<Stored>);
  static_assert(offsetof(Stored, Bytes) == 12 && std::endian::native == std::endian::little);
  static_assert(inlineBytes >= sizeof(std::uint32_t));  // room for a long cluster's index
  static PackedStyle pack(Style style);
  static PackedStyle styleOf(const Stored& cell) { return {cell.Fg, cell.Bg, cell.Attrs}; }
  // Compared as two words each, in line: a call per cell would cost more
  // than the comparison.
  struct Words {
    std::uint64_t Low;
    std::uint64_t High;
  };
  static Words words(const Stored& cell) {
    Words w;
    std::memcpy(&w, &cell, sizeof w);
    return w;
  }
  static bool same(const Stored& a, const Stored& b) {
    const Words x = words(a), y = words(b);
    return ((x.Low ^ y.Low) | (x.High ^ y.High)) == 0;
  }
  // Whether two cells have the same style, width and length: all but Bytes.
  static bool sameLook(const Stored& a, const Stored& b) {
    const Words x = words(a), y = words(b);
    return ((x.Low ^ y.Low) | ((x.High ^ y.High) & 0xFFFFFFFF)) == 0;
  }
  // The first column from x on of row y whose cell differs from what was
  // sent, or the width.
  int firstDirty(int y, int x) const {
    const Stored* now = cells_.data() + index(0, y);
    const Stored* sent = shown_.data() + index(0, y);
    while (x < width_ && same(now[x], sent[x])) ++x;
    return x;
  }
  bool isUnsent(int y) const { return (unsent_[static_cast<std::size_t>(y) / 64] >> (y % 64) & 1) != 0; }
  void markUnsent(int y) { unsent_[static_cast<std::size_t>(y) / 64] |= std::uint64_t{1} << (y % 64); }
  static std::uint32_t longIndex(const Stored& cell);

  // The writes of one row and what its cells hold.
  struct Row {
    // The writes since the last Clear (or Resize).
    RowJournal Writes;
    // A Clear came after the cells were last made: the row is a blank one
    // with all of Writes applied, and its cells show the writes before (when
    // BeforeShown) or are stale.
    bool Cleared = false;
    // Without Cleared: the cells are a blank row with the writes applied
    // so far (not the content a Resize kept).
    bool FromBlank = true;
    bool BeforeShown = false;
    // The cells are known to equal what was last sent.
    bool Sent = false;
  };
  // Applies what row y has not applied yet.
  void ready(int y) const {
    const Row& row = rows_[static_cast<std::size_t>(y)];
    if (row.Cleared || !row.Writes.AllApplied()) makeReady(y);
  }
  void makeReady(int y) const;
  // Applies the writes row y has not applied yet.
  void applyWrites(int y) const;
  // A write recorded for row y.
  void record(int y, RowJournal::Kind kind, int x, PackedStyle style, std::string_view payload);
  // Writes the text on row y from x on, or with Store false only finds
  // where it ends: the column after it and the bytes of text it shows, and
  // whether those are printable ASCII characters that each take a cell.
  struct TextEnd {
    int Column;
    std::size_t Bytes;
    bool Plain;
  };
  template <bool Store>
  TextEnd writeText(int x, int y, std::string_view text, PackedStyle packed) const;
  void setContentNow(int x, int y, Rune mainc, std::span<const Rune> combining, PackedStyle style) const;

  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  std::string_view textOf(const Stored& cell) const;
  void put(int x, int y, std::string_view text, int width, PackedStyle style) const;
  void setStored(Stored& cell, std::string_view text, int width, PackedStyle style) const;
  // A printable ASCII character, one column wide, set from the cell of a
  // blank in the style, as two words.
  struct AsciiCell {
    std::uint64_t Low;
    std::uint64_t High;
  };
  static_assert(sizeof(AsciiCell) == sizeof(Stored));
  static AsciiCell asciiCell(PackedStyle style);
  static void setAscii(Stored& cell, char c, const AsciiCell& blank);
  // Writes printable ASCII characters, a cell each, on row y from x on.
  void writePlain(int x, int y, std::string_view text, const AsciiCell& blank) const;
  // Sets count cells from cells on to blanks.
  static void fillBlank(Stored* cells, int count);
  void breakWideAround(int x, int y) const;
  void compactLong() const;
  bool longDirty(std::size_t i) const;
  void markCleanLong(std::size_t i);

  int width_ = 0;
  int height_ = 0;
  // The cells, their rows and the long clusters are made when read, so a
  // read (const) may apply recorded writes to them.
  mutable std::vector<Stored> cells_;
  mutable std::vector<Row> rows_;
  std::vector<Stored> shown_;
  // The long clusters of cells_, by index; entries of overwritten cells stay
  // until a compaction.
  mutable std::vector<std::string> long_;
  // The long clusters last sent, by cell index.
  std::unordered_map<std::size_t, std::string> shownLong_;
  // Reused by the writes, so that a frame allocates nothing.
  mutable std::vector<Rune> cluster_;
  mutable std::vector<Rune> marks_;
  // The rows that may hold dirty cells, a bit each.
  std::vector<std::uint64_t> unsent_;
  // The bytes of a plain run ForEachChange gives: a row's width.
  std::string plain_;
};

template <class Send>
void CellBuffer::ForEachChange(int y, Send&& send) {
  ready(y);
  if (rows_[static_cast<std::size_t>(y)].Sent) return;
  Stored* const now = cells_.data() + index(0, y);
  Stored* const sent = shown_.data() + index(0, y);
  for (int x = 0; (x = firstDirty(y, x)) < width_;) {
    const Stored& cell = now[x];
    const int at = x;
    Change change{{}, styleOf(cell), cell.Width, false};
    if (cell.Length == 1 && cell.Width == 1) {
      // One byte in one column is an ASCII character: it and the dirty
      // ASCII cells in its style after it go in one run. Such a cell
      // matches the first in all but its byte.
      char* const bytes = plain_.data();
      std::size_t n = 0;
      for (; x < width_ && sameLook(now[x], cell) && !same(now[x], sent[x]); ++x) {
        bytes[n++] = now[x].Bytes[0];
        sent[x] = now[x];
      }
      change.Text = {bytes, n};
      change.Width = static_cast<int>(n);
      change.Plain = true;
    } else if (cell.Length != longText) {
      change.Text = {cell.Bytes, cell.Length};
      sent[x++] = cell;
    } else {
      ++x;
      if (sent[at].Length == longText && !longDirty(index(at, y))) continue;
      change.Text = textOf(cell);
      markCleanLong(index(at, y));
    }
    send(at, change);
  }
}

// The parts of a screen that only touch its cell buffer, shared by the
// screens.
class CellScreen : public Screen {
 public:
  explicit CellScreen(int width = 0, int height = 0) : cells_(width, height) {}

  ScreenSize Size() const override { return cells_.Size(); }
  void SetContent(int x, int y, Rune mainc, std::span<const Rune> combining, Style style) override {
    cells_.SetContent(x, y, mainc, combining, style);
  }
  int WriteString(int x, int y, std::string_view text, Style style) override {
    return cells_.WriteString(x, y, text, style);
  }
  void Clear() override { cells_.Clear(); }
  void ClearRow(int y) override {
    if (cells_.Contains(0, y)) cells_.ClearRow(y);
  }
  void SetStyle(Style style) override { style_ = style; }
  Style GetStyle() const override { return style_; }

 protected:
  CellBuffer cells_;
  Style style_;
};

}  // namespace tovra::platform::term
