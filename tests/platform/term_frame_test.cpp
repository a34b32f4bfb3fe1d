// The frame encoder: which cells a frame sends, and how.
#include <gtest/gtest.h>

#include "platform/term/frame.hpp"

namespace tovra::platform::term {
namespace {

std::string encode(FrameEncoder& encoder, CellBuffer& cells, Style defaultStyle = Style()) {
  std::string out;
  encoder.Encode(cells, defaultStyle, out);
  return out;
}

TEST(TermFrame, SendsOnlyWhatChanged) {
  CellBuffer cells(4, 2);
  FrameEncoder encoder;
  EXPECT_EQ(encode(encoder, cells), "\x1b[1;1H\x1b[0m    \x1b[2;1H    ");
  EXPECT_EQ(encode(encoder, cells), "");

  // Neighbouring changes share one cursor move; the style is set once.
  const Style green = Style().Foreground(Color::Palette(2));
  cells.WriteString(1, 1, "ab", green);
  EXPECT_EQ(encode(encoder, cells), "\x1b[2;2H\x1b[0;32mab");
  // Setting a cell to what it already shows sends nothing.
  cells.SetContent(1, 1, 'a', {}, green);
  EXPECT_EQ(encode(encoder, cells), "");

  // A wide character replaced by a narrow one: its right half is sent too,
  // as a space in the wide character's style.
  cells.WriteString(0, 0, "中", green);
  EXPECT_EQ(encode(encoder, cells), "\x1b[1;1H中");
  cells.SetContent(0, 0, 'x', {}, green);
  EXPECT_EQ(encode(encoder, cells), "\x1b[1;1Hx ");

  // After a cluster of several characters the next cell is placed anew.
  cells.WriteString(0, 1, "e\u0301z", Style());
  EXPECT_EQ(encode(encoder, cells), "\x1b[2;1H\x1b[0me\u0301\x1b[2;2Hz");
}

TEST(TermFrame, NewDefaultStyleResendsEveryCell) {
  CellBuffer cells(2, 1);
  FrameEncoder encoder;
  encode(encoder, cells);
  const Style base = Style().Foreground(Color::Rgb(1, 2, 3)).Background(Color::Palette(4));
  EXPECT_EQ(encode(encoder, cells, base), "\x1b[1;1H\x1b[0;38;2;1;2;3;44m  ");
  EXPECT_EQ(encode(encoder, cells, base), "");
}

} // namespace
} // namespace tovra::platform::term
