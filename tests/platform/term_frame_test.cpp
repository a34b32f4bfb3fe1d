// The frame encoder: which cells a frame sends, and how.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(TermFrame, ClustersOfEveryLengthAreSentOnlyWhenChanged) {
  // Clusters from one byte to well past what a cell holds in place.
  const std::vector<std::string> clusters = {
      "a",
      "\u00e9",
      "e\u0301",
      "\U0001F600",
      "\U0001F1E9\U0001F1EA",                                   // a flag: two regional indicators
      "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", // a family joined by ZWJ
      "a\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309",  // a base with many marks
  };
  const Style blue = Style().Foreground(Color::Palette(4));
  for (const std::string& cluster : clusters) {
    CellBuffer cells(3, 1);
    FrameEncoder encoder;
    encode(encoder, cells);
    cells.WriteString(0, 0, cluster, blue);
    const std::string first = encode(encoder, cells);
    EXPECT_NE(first.find(cluster), std::string::npos) << cluster;
    EXPECT_EQ(cells.At(0, 0).Text, cluster);
    EXPECT_EQ(cells.At(0, 0).CellStyle, blue);

    // Drawn again after a clear, as every frame is: nothing to send.
    cells.Clear();
    cells.WriteString(0, 0, cluster, blue);
    EXPECT_EQ(encode(encoder, cells), "") << cluster;

    // The same cluster in another style, then another cluster of the same
    // length, is sent again.
    cells.WriteString(0, 0, cluster, Style());
    EXPECT_NE(encode(encoder, cells).find(cluster), std::string::npos) << cluster;
    std::string other = cluster;
    other.back() = static_cast<char>(other.back() ^ 1);
    cells.WriteString(0, 0, other, Style());
    EXPECT_EQ(cells.At(0, 0).Text, other);
    EXPECT_NE(encode(encoder, cells), "") << cluster;
    cells.WriteString(0, 0, other, Style());
    EXPECT_EQ(encode(encoder, cells), "") << cluster;
  }
}

TEST(TermFrame, LongClustersDrawnOverAndOverStayExact) {
  // Without a clear between them, thousands of long clusters written over
  // each other: every cell still shows the last one written there.
  CellBuffer cells(4, 2);
  FrameEncoder encoder;
  const std::string marks = "\u0301\u0302\u0303";
  for (int round = 0; round < 500; ++round) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        std::string text(1, static_cast<char>('a' + (round + x + y) % 26));
        cells.WriteString(x, y, text + marks, Style());
      }
    }
    if (round % 100 == 0) encode(encoder, cells);
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(cells.At(x, y).Text, std::string(1, static_cast<char>('a' + (499 + x + y) % 26)) + marks);
    }
  }
  encode(encoder, cells);
  EXPECT_EQ(encode(encoder, cells), "");
  cells.Invalidate();
  // Each cell after a cursor move of its own, since each is a cluster of
  // several characters.
  EXPECT_EQ(encode(encoder, cells).size(), 8 * (std::string("\x1b[1;1H").size() + 1 + marks.size()));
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
