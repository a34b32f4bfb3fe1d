// The frame encoder: which cells a frame sends, and how.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <utility>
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

// A frame drawn again after a Clear sends the rows whose writes changed,
// however little, and nothing for the rows drawn as before.
TEST(TermFrame, RowsDrawnAgainAfterAClearAreSentOnlyWhenTheirWritesChanged) {
  const Style green = Style().Foreground(Color::Palette(2)), blue = Style().Foreground(Color::Palette(4));
  const struct {
    const char* what;
    int x;
    std::string text;
    Style style;
    std::string sent;
  } cases[] = {
      {"the same", 0, "abcdef", green, ""},
      {"one byte", 0, "abcdeg", green, "\x1b[1;6H\x1b[0;32mg"},
      {"the first byte", 0, "bbcdef", green, "\x1b[1;1H\x1b[0;32mb"},
      {"the style", 0, "abcdef", blue, "\x1b[1;1H\x1b[0;34mabcdef"},
      {"the column", 1, "abcdef", green, "\x1b[1;1H \x1b[0;32mabcdef"},
      {"a longer text", 0, "abcdefgh", green, "\x1b[1;7H\x1b[0;32mgh"},
  };
  for (const auto& c : cases) {
    CellBuffer cells(8, 2);
    FrameEncoder encoder;
    // Every frame starts with a Clear, as the editor's do.
    cells.Clear();
    cells.WriteString(0, 0, "abcdef", green);
    cells.WriteString(0, 1, "row two", green);
    encode(encoder, cells);
    cells.Clear();
    cells.WriteString(c.x, 0, c.text, c.style);
    cells.WriteString(0, 1, "row two", green);
    EXPECT_EQ(encode(encoder, cells), c.sent) << c.what;
    EXPECT_EQ(encode(encoder, cells), "") << c.what;
  }
  // One byte changed anywhere in a long row is sent.
  const std::string row(70, 'r');
  for (std::size_t at = 0; at < row.size(); ++at) {
    CellBuffer cells(80, 1);
    FrameEncoder encoder;
    cells.Clear();
    cells.WriteString(0, 0, row, green);
    encode(encoder, cells);
    cells.Clear();
    std::string changed = row;
    changed[at] = 's';
    cells.WriteString(0, 0, changed, green);
    EXPECT_NE(encode(encoder, cells).find('s'), std::string::npos) << at;
  }
}

TEST(TermFrame, ClustersOfEveryLengthAreSentOnlyWhenChanged) {
  // Clusters from one byte to well past what a cell holds in place.
  const std::vector<std::string> clusters = {
      "a",
      "\u00e9",
      "e\u0301",
      "\U0001F600",
      "\U0001F1E9\U0001F1EA",                                        // a flag: two regional indicators
      "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",  // a family joined by ZWJ
      "a\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309",     // a base with many marks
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

// The plain form of a cell buffer: each cell's text as a string, written
// the straightforward way, cluster by cluster. What a single cluster shows
// (its text and width) is read back from a cell buffer of its own, written
// through SetContent as a screen writes it; the placing of the clusters,
// the rows' edges and the breaking of wide cells are the model's own.
class ModelCells {
 public:
  struct ModelCell {
    std::string text = " ";
    Style style;
    int width = 1;
  };
  struct Glyph {
    std::string Text;
    int Width = 1;
  };

  ModelCells(int width, int height)
      : width_(width), height_(height), cells_(static_cast<std::size_t>(width * height)) {}

  const ModelCell& at(int x, int y) const { return cells_[static_cast<std::size_t>(y * width_ + x)]; }
  void clear() { std::fill(cells_.begin(), cells_.end(), ModelCell{}); }

  void setContent(int x, int y, Rune r, std::span<const Rune> combining, Style style) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    put(x, y, glyphOf(r, combining), style);
  }

  int writeString(int x, int y, std::string_view text, Style style) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return x;
    std::vector<Rune> cluster;
    std::size_t pos = 0;
    while (pos < text.size() && x < width_) {
      pos = NextCluster(text, pos, cluster);
      if (cluster[0] == '\n' || (cluster[0] == '\r' && cluster.size() > 1 && cluster[1] == '\n')) break;
      Glyph glyph = glyphOf(cluster[0], std::span<const Rune>(cluster).subspan(1));
      if (x + glyph.Width > width_) break;
      int width = glyph.Width;
      put(x, y, std::move(glyph), style);
      x += width;
    }
    return x;
  }

 private:
  // The glyph of one cluster alone, from a blank buffer wide enough for
  // a wide one.
  Glyph glyphOf(Rune base, std::span<const Rune> combining) {
    glyphCells_.Clear();
    glyphCells_.SetContent(0, 0, base, combining, Style());
    const Cell shown = glyphCells_.At(0, 0);
    return Glyph{std::string(shown.Text), shown.Width};
  }
  ModelCell& cell(int x, int y) { return cells_[static_cast<std::size_t>(y * width_ + x)]; }
  void breakWide(int x, int y) {
    if (cell(x, y).width == 0 && x > 0) cell(x - 1, y) = {" ", cell(x - 1, y).style, 1};
    if (cell(x, y).width == 2 && x + 1 < width_) cell(x + 1, y) = {" ", cell(x + 1, y).style, 1};
  }
  void put(int x, int y, Glyph glyph, Style style) {
    if (glyph.Width == 2 && x + 1 >= width_) glyph = Glyph{" ", 1};
    breakWide(x, y);
    if (glyph.Width == 2) breakWide(x + 1, y);
    cell(x, y) = {glyph.Text, style, glyph.Width};
    if (glyph.Width == 2) cell(x + 1, y) = {"", style, 0};
  }

  int width_;
  int height_;
  std::vector<ModelCell> cells_;
  CellBuffer glyphCells_{2, 1};
};

// Frames drawn over and over, as the editor draws them: cleared, mostly the
// same writes again, now and then one changed, read back at random moments.
// The cells always match the plain model, and a frame always sends every
// cell that differs from what the last one sent.
TEST(TermFrame, CellsMatchTheirPlainModelUnderRandomDrawing) {
  const std::vector<std::string> pieces = {
      "a",      "Z",        " ",          "~",          "\t",         "\r",     "\n",     "\r\n",   "\x1b",
      "\x7f",   "\xc2\x9b", "\xff",       "\xe4\xb8",   "\u0301",     "\u0302", "\u200d", "\u202e", "\u00e9",
      "\u4e2d", "\uff21",   "\U0001F600", "\U0001F1E9", "\U0001F468", "\ufe0f", "\u1100", "\u1161",
  };
  const std::vector<Style> styles = {
      Style(),
      Style().Foreground(Color::Palette(3)),
      Style().Background(Color::Rgb(1, 2, 3)).Bold(true),
      Style().Foreground(Color::Hex(0xFFFFFF)).Background(Color::Palette(15)).Attributes(0xFFFF),
  };
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // One write of a frame: a SetContent when text is empty.
  struct Write {
    int x, y;
    Style style;
    std::string text;
    Rune rune;
    std::vector<Rune> marks;
  };
  for (int trial = 0; trial < 40; ++trial) {
    const int width = 1 + static_cast<int>(next(9));
    const int height = 1 + static_cast<int>(next(3));
    CellBuffer cells(width, height);
    ModelCells model(width, height);
    FrameEncoder encoder;
    // What the last frame sent, as the plain model held it then; empty
    // after an Invalidate, when every cell must be sent.
    std::vector<ModelCells::ModelCell> sent;
    std::vector<Write> frame;
    const auto apply = [&](const Write& w) {
      if (w.text.empty()) {
        cells.SetContent(w.x, w.y, w.rune, w.marks, w.style);
        model.setContent(w.x, w.y, w.rune, w.marks, w.style);
        return;
      }
      ASSERT_EQ(cells.WriteString(w.x, w.y, w.text, w.style), model.writeString(w.x, w.y, w.text, w.style)) << w.text;
    };
    for (int step = 0; step < 300; ++step) {
      const int x = static_cast<int>(next(static_cast<std::uint32_t>(width + 2))) - 1;
      const int y = static_cast<int>(next(static_cast<std::uint32_t>(height + 1)));
      const Style style = styles[next(static_cast<std::uint32_t>(styles.size()))];
      switch (next(10)) {
        case 0:
          cells.Clear();
          model.clear();
          frame.clear();
          break;
        case 1: {
          const Rune runes[] = {'q', 0x1b, 0x301, 0x4e2d, 0x1F600, 0x200b, 0x9b, 0xD800, 0x110000};
          std::vector<Rune> marks;
          for (std::uint32_t i = next(40) < 30 ? 0 : next(40); i > 0; --i) marks.push_back(i % 3 ? 0x301 : 0x1b);
          frame.push_back({x, y, style, "", runes[next(std::size(runes))], std::move(marks)});
          apply(frame.back());
          break;
        }
        case 2: {
          // Every cell that differs from what was sent is in a dirty row.
          for (int cy = 0; cy < height; ++cy) {
            bool differs = sent.empty();
            for (int cx = 0; cx < width && !differs; ++cx) {
              const auto& was = sent[static_cast<std::size_t>(cy * width + cx)];
              const auto& now = model.at(cx, cy);
              differs = was.text != now.text || was.style != now.style || was.width != now.width;
            }
            if (!differs) continue;
            ASSERT_TRUE(cells.IsRowDirty(cy)) << trial << " " << step << " row " << cy;
          }
          std::string out;
          encoder.Encode(cells, Style(), out);
          sent.clear();
          for (int cy = 0; cy < height; ++cy)
            for (int cx = 0; cx < width; ++cx) sent.push_back(model.at(cx, cy));
          break;
        }
        case 3:
          cells.Invalidate();
          sent.clear();
          break;
        case 4:
        case 5: {
          // The frame drawn again from a cleared buffer, one write left
          // out now and then.
          const std::vector<Write> again = std::move(frame);
          frame.clear();
          cells.Clear();
          model.clear();
          const std::size_t skipped = next(3) == 0 ? next(static_cast<std::uint32_t>(again.size() + 1)) : again.size();
          for (std::size_t i = 0; i < again.size(); ++i) {
            if (i == skipped) continue;
            frame.push_back(again[i]);
            apply(frame.back());
          }
          break;
        }
        default: {
          std::string text;
          for (std::uint32_t n = next(12); n > 0; --n) text += pieces[next(static_cast<std::uint32_t>(pieces.size()))];
          frame.push_back({x, y, style, text.empty() ? " " : text, 0, {}});
          apply(frame.back());
        }
      }
      if (next(4) != 0) continue;  // read back now and then: the writes between pile up
      for (int cy = 0; cy < height; ++cy) {
        for (int cx = 0; cx < width; ++cx) {
          const Cell got = cells.At(cx, cy);
          const auto& want = model.at(cx, cy);
          ASSERT_EQ(got.Text, want.text) << trial << " " << step << " at " << cx << "," << cy;
          ASSERT_EQ(got.CellStyle, want.style) << trial << " " << step;
          ASSERT_EQ(got.Width, want.width) << trial << " " << step;
        }
      }
    }
    // What was sent is what the cells hold: a second frame sends nothing.
    std::string out;
    encoder.Encode(cells, Style(), out);
    out.clear();
    encoder.Encode(cells, Style(), out);
    EXPECT_EQ(out, "");
  }
}

// A row written over and over without a Clear or a read keeps only a
// bounded record of its writes and still shows the last of them.
TEST(TermFrame, ARowDrawnOverAndOverWithoutAReadShowsTheLastWrites) {
  CellBuffer cells(4, 1);
  FrameEncoder encoder;
  encode(encoder, cells);
  const Style red = Style().Foreground(Color::Palette(1));
  for (int i = 0; i < 20000; ++i) cells.WriteString(0, 0, i % 2 ? "ab" : "xy", red);
  cells.SetContent(1, 0, 'c', {}, red);
  EXPECT_EQ(encode(encoder, cells), "\x1b[1;1H\x1b[0;31mac");
  // Drawn again from a Clear with the same writes: nothing to send.
  cells.Clear();
  cells.WriteString(0, 0, "ab", red);
  cells.SetContent(1, 0, 'c', {}, red);
  EXPECT_EQ(encode(encoder, cells), "");
  EXPECT_EQ(cells.At(1, 0).Text, "c");
}

// A frame visits the rows written or cleared since the last one, past the
// first 64 as well, and no others.
TEST(TermFrame, AFrameVisitsOnlyTheRowsTouchedSinceTheLast) {
  CellBuffer cells(4, 70);
  FrameEncoder encoder;
  encode(encoder, cells);
  EXPECT_EQ(cells.NextRowToSend(0), 70);
  cells.WriteString(0, 3, "a", Style());
  cells.ClearRow(65);
  EXPECT_EQ(cells.NextRowToSend(0), 3);
  EXPECT_EQ(cells.NextRowToSend(4), 65);
  EXPECT_EQ(cells.NextRowToSend(66), 70);
  // The cleared row shows what it showed: only the write goes out.
  EXPECT_EQ(encode(encoder, cells), "\x1b[4;1Ha");
  EXPECT_EQ(cells.NextRowToSend(0), 70);
}

TEST(TermFrame, ScreensWithoutColumnsOrRowsSendNothing) {
  for (auto [width, height] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
    CellBuffer cells(width, height);
    FrameEncoder encoder;
    EXPECT_EQ(cells.WriteString(0, 0, "abc", Style()), 0);
    EXPECT_EQ(encode(encoder, cells), "");
    cells.Resize(1, 1);
    EXPECT_EQ(encode(encoder, cells), "\x1b[1;1H\x1b[0m ");
  }
}

TEST(TermFrame, NewDefaultStyleResendsEveryCell) {
  CellBuffer cells(2, 1);
  FrameEncoder encoder;
  encode(encoder, cells);
  const Style base = Style().Foreground(Color::Rgb(1, 2, 3)).Background(Color::Palette(4));
  EXPECT_EQ(encode(encoder, cells, base), "\x1b[1;1H\x1b[0;38;2;1;2;3;44m  ");
  EXPECT_EQ(encode(encoder, cells, base), "");
}

}  // namespace
}  // namespace tovra::platform::term
