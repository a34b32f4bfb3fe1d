#pragma once
// The cell buffer behind every screen: what each cell shows, kept apart from
// what the terminal was last sent, so that a frame sends only the changes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/screen.hpp"

namespace tovra::platform::term {

struct Cell {
  // The grapheme cluster the cell shows, as UTF-8; never a control
  // character. Empty for the right half of a wide cell.
  std::string Text = " ";
  Style CellStyle;
  // Columns taken: 1, 2 for a wide cluster, 0 for the right half of one.
  std::uint8_t Width = 1;

  bool operator==(const Cell&) const = default;
};

// What a cluster of characters shows as: its text with control characters
// replaced by visible stand-ins, and its display width (1 or 2).
struct Glyph {
  std::string Text;
  int Width = 1;
};

// The visible stand-in for a control character, or r itself.
Rune VisibleRune(Rune r);
// Reads the grapheme cluster that starts at text[pos] into runes (each
// invalid byte one U+FFFD) and returns the position after it.
std::size_t NextCluster(std::string_view text, std::size_t pos, std::vector<Rune>& runes);
// The glyph of a base character with combining characters after it.
Glyph MakeGlyph(Rune base, std::span<const Rune> combining);

class CellBuffer {
public:
  CellBuffer(int width = 0, int height = 0) { Resize(width, height); }

  // Keeps what fits of the old content; new cells are blank.
  void Resize(int width, int height);
  ScreenSize Size() const { return {width_, height_}; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  void SetContent(int x, int y, Rune mainc, std::span<const Rune> combining, Style style);
  int WriteString(int x, int y, std::string_view text, Style style);
  // Every cell a space in the plain default style.
  void Clear();

  const Cell& At(int x, int y) const { return cells_[index(x, y)]; }

  // Change tracking for a terminal: a cell is dirty when it differs from
  // what was last sent, or after Invalidate.
  bool IsDirty(int x, int y) const;
  void MarkClean(int x, int y);
  void Invalidate();

private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  void putGlyph(int x, int y, Glyph glyph, Style style);
  void breakWideAround(int x, int y);

  int width_ = 0;
  int height_ = 0;
  std::vector<Cell> cells_;
  std::vector<Cell> shown_;
};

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
  void SetStyle(Style style) override { style_ = style; }
  Style GetStyle() const override { return style_; }

protected:
  CellBuffer cells_;
  Style style_;
};

} // namespace tovra::platform::term
