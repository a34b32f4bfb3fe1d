#pragma once
// Encoding cells as terminal output: colours, SGR and the changed cells of a
// frame.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "platform/term/cells.hpp"

namespace tovra::platform::term {

enum class ColorMode { TrueColor, Palette256 };

// 24-bit where COLORTERM (or TERM) says so, else the 256-colour palette.
ColorMode DetectColorMode(const char* colorterm, const char* term);
// The entry of the 256-colour palette (16 to 255) nearest to a 24-bit colour.
int NearestPalette256(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Appends one SGR sequence that sets exactly this style (it starts from a reset).
void AppendSgr(Style style, ColorMode mode, std::string& out);
// Appends CUP for a 0-based position.
void AppendCursorPosition(int x, int y, std::string& out);

class FrameEncoder {
 public:
  explicit FrameEncoder(ColorMode mode = ColorMode::TrueColor) : mode_(mode) {}

  // Appends what brings the terminal from the cells it was last sent to the
  // cells now, and marks them sent. Cells in the plain default style show in
  // defaultStyle; when that differs from the last frame's, every cell is
  // sent again. Appends nothing when nothing changed.
  void Encode(CellBuffer& cells, Style defaultStyle, std::string& out);
  // The terminal's cursor and pen style are no longer known (after a clear
  // or a resize).
  void Forget();
  ColorMode Mode() const { return mode_; }

 private:
  // What a cell style shows in and the sequence that sets that.
  struct KnownSgr {
    Style Resolved;
    std::string Sgr;
  };
  // The sequence of a cell style, through a few of the last styles': a
  // frame switches between a few styles, and a 24-bit colour costs a
  // search of the 256-colour palette.
  const KnownSgr& sgrOf(CellBuffer::PackedStyle packed, Style defaultStyle);

  ColorMode mode_;
  int penX_ = -1;
  int penY_ = -1;
  std::optional<Style> penStyle_;
  // The cell style whose resolved style the pen holds: a frame's cells
  // mostly share a few, so most changes compare it and nothing else.
  std::optional<CellBuffer::PackedStyle> penPacked_;
  std::optional<Style> lastDefault_;
  // The cell styles of sgrs_, apart from them: a lookup reads these alone.
  std::array<std::optional<CellBuffer::PackedStyle>, 8> sgrStyles_;
  std::array<KnownSgr, 8> sgrs_;
  std::size_t nextSgr_ = 0;
};

}  // namespace tovra::platform::term
