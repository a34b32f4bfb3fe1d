#include "buffer/buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer/marked_text.hpp"

using namespace tovra::buffer;
using tovra::buffer::testing::MakeBuffer;
using tovra::core::ByteOffset;
using tovra::core::LineNumber;
using tovra::core::Rune;
using tovra::core::RuneColumn;
using tovra::core::RuneError;

TEST(Buffer, NewBufferIsEmptyWithOneCursor) {
  Buffer b = NewBuffer();
  ASSERT_NE(b.Rope, nullptr);
  EXPECT_EQ(String(b), "");
  EXPECT_EQ(LineCount(b), 1);
  EXPECT_EQ(b.LI.Starts(), std::vector<int64_t>{0});
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(0, 0)}));
  EXPECT_EQ(b.CM.PrimaryIdx, 0);
  EXPECT_EQ(b.Path, "");
  EXPECT_EQ(b.TopLine, 0);
  EXPECT_TRUE(b.History.done.empty());
  EXPECT_TRUE(b.History.undone.empty());
}

TEST(Buffer, EmptyTextPositions) {
  Buffer b = NewBuffer();
  EXPECT_EQ(LineCount(b), 1);
  EXPECT_EQ(LineCol(b, ByteOffset{0}), (Pos(0, 0)));
  EXPECT_EQ(LineText(b, LineNumber{0}), "");
  EXPECT_EQ(OffsetForLineCol(b, LineNumber{0}, RuneColumn{5}).value(), 0);
  EXPECT_EQ(RuneAt(b, ByteOffset{0}), Rune(' '));
}

TEST(Buffer, WithoutTextStoreReadsAsEmpty) {
  Buffer b;  // not made by NewBuffer
  EXPECT_EQ(b.Rope, nullptr);
  EXPECT_EQ(String(b), "");
  EXPECT_EQ(LineCount(b), 1);
  EXPECT_EQ(LineCol(b, ByteOffset{3}), (Pos(0, 0)));
  EXPECT_EQ(OffsetForLineCol(b, LineNumber{2}, RuneColumn{2}).value(), 0);
  EXPECT_EQ(LineText(b, LineNumber{0}), "");
  EXPECT_EQ(RuneAt(b, ByteOffset{0}), Rune(' '));
  ensureRope(b);
  ASSERT_NE(b.Rope, nullptr);
  EXPECT_EQ(b.Rope->Len(), 0);
  // An existing store is left alone.
  b.Rope->Insert(0, "x");
  ensureRope(b);
  EXPECT_EQ(b.Rope->String(), "x");
}

TEST(Buffer, LineColTable) {
  struct Case {
    std::string text;
    int64_t offset;
    LineColumn want;
  } cases[] = {
      {"abc\n", 3, Pos(0, 3)},
      {"abc\n", 4, Pos(1, 0)},
      {"abc\n", -2, Pos(0, 0)},
      {"abc\n", 99, Pos(1, 0)},  // clamped to the length
      {"a\r\nb", 2, Pos(0, 2)},  // the carriage return is a column
      {"a\r\nb", 3, Pos(1, 0)},
      {"h\xc3\xa9llo", 3, Pos(0, 2)},
      {"h\xc3\xa9llo", 2, Pos(0, 1)},  // inside a rune: that rune's column
      {"a\xff", 2, Pos(0, 2)},         // an invalid byte is one rune
      {"\xe2\x82x", 3, Pos(0, 3)},     // a cut-off sequence is one rune per byte
      {"ab\ncd\nef", 7, Pos(2, 1)},
      {"don\x92t", 4, Pos(0, 4)},  // a cp1252 quote is a character
      {"a\n\x80"
       "b",
       2, Pos(1, 0)},  // a line that begins with a stray byte is that line
      {"a\n\x80"
       "b",
       3, Pos(1, 1)},
  };
  for (const auto& c : cases) {
    Buffer b = MakeBuffer(c.text);
    EXPECT_EQ(LineCol(b, ByteOffset{c.offset}), c.want) << c.text << " @" << c.offset;
  }
}

TEST(Buffer, LinesOfTextEndingInNewline) {
  Buffer b = MakeBuffer("abc\n");
  EXPECT_EQ(b.LI.Starts(), (std::vector<int64_t>{0, 4}));
  EXPECT_EQ(LineCount(b), 2);
  EXPECT_EQ(lineContentEnd(b, LineNumber{0}).value(), 3);
  EXPECT_EQ(lineContentEnd(b, LineNumber{1}).value(), 4);
  EXPECT_EQ(lineContentEnd(b, LineNumber{7}).value(), 4);
  EXPECT_EQ(lineContentEnd(b, LineNumber{-1}).value(), 0);
  EXPECT_EQ(LineText(b, LineNumber{0}), "abc");
  EXPECT_EQ(LineText(b, LineNumber{1}), "");
  EXPECT_EQ(LineText(b, LineNumber{2}), "");
  EXPECT_EQ(LineText(b, LineNumber{-1}), "");
  EXPECT_EQ(OffsetForLineCol(b, LineNumber{1}, RuneColumn{3}).value(), 4);  // on the empty last line
}

TEST(Buffer, OffsetForLineClampsToTheText) {
  Buffer b = MakeBuffer("ab\ncd\nef");
  struct Case {
    int64_t line, want;
  } cases[] = {{-3, 0}, {0, 0}, {1, 3}, {2, 6}, {3, 8}, {100, 8}};
  for (const auto& c : cases) EXPECT_EQ(OffsetForLine(b, LineNumber{c.line}).value(), c.want) << c.line;
  // The line index's own lookup clamps the line instead.
  EXPECT_EQ(b.LI.OffsetForLine(100), 6);
  EXPECT_EQ(b.LI.OffsetForLine(-1), 0);
}

TEST(Buffer, OffsetForLineColTable) {
  struct Case {
    std::string text;
    int64_t line, column, want;
  } cases[] = {
      {"ab\ncd", 0, 0, 0},
      {"ab\ncd", 0, 1, 1},
      {"ab\ncd", 0, 9, 2},  // past the line: its newline
      {"ab\ncd", 1, 9, 5},  // last line: the text's length
      {"ab\ncd", -1, 3, 0},
      {"ab\ncd", 5, 1, 5},
      {"ab\ncd", 1, -4, 3},
      {"h\xc3\xa9llo", 0, 2, 3},
      {"\xff\xfe"
       "a\n",
       0, 2, 2},           // invalid bytes one column each
      {"\t\tx", 0, 2, 2},  // a tab is one column
  };
  for (const auto& c : cases) {
    Buffer b = MakeBuffer(c.text);
    EXPECT_EQ(OffsetForLineCol(b, LineNumber{c.line}, RuneColumn{c.column}).value(), c.want)
        << c.text << " " << c.line << ":" << c.column;
  }
}

TEST(Buffer, RuneAtTable) {
  struct Case {
    std::string text;
    int64_t offset;
    Rune want;
  } cases[] = {
      {"a\tb", 1, ' '},       {"a\nb", 1, ' '},
      {"ab", 2, ' '},         {"ab", -1, ' '},
      {"ab", 1, 'b'},         {"a\xff", 1, RuneError},
      {"h\xc3\xa9", 1, 0xe9}, {"h\xc3\xa9", 2, RuneError},  // a continuation byte is not normalised
      {"\r", 0, '\r'},
  };
  for (const auto& c : cases) {
    Buffer b = MakeBuffer(c.text);
    EXPECT_EQ(RuneAt(b, ByteOffset{c.offset}), c.want) << c.text << " @" << c.offset;
  }
}

TEST(Buffer, RuneSteppingTable) {
  struct Case {
    std::string text;
    int64_t offset;
    int64_t normalized, prev, next;
  } cases[] = {
      {"h\xc3\xa9llo", 1, 1, 0, 3},
      {"h\xc3\xa9llo", 2, 1, 0, 3},
      {"h\xc3\xa9llo", 3, 3, 1, 4},
      {"a\xff", 2, 2, 1, 2},
      {"a\xff", 1, 1, 0, 2},
      {"ab", -5, 0, 0, 1},
      {"ab", 9, 2, 1, 2},
      {"", 0, 0, 0, 0},
      {"\xf0\x9f\x98\x80!", 4, 4, 0, 5},
      {"\xf0\x9f\x98\x80!", 3, 0, 0, 4},
      {"\xe2\x82\xac", 1, 0, 0, 3},
      // A byte outside every valid sequence is a character of its own: cp1252
      // and Latin-1 text steps byte by byte.
      {"don\x92t", 3, 3, 2, 4},
      {"don\x92t", 4, 4, 3, 5},
      {"a\x80\x80", 2, 2, 1, 3},
      {"caf\xe9", 4, 4, 3, 4},
      {"\xc3\xa9\xa9", 2, 2, 0, 3},  // a stray continuation byte after a valid sequence
      {"\xe2\x82\n\xac", 3, 3, 2, 4},
      {"\xe2\x82\n\xac", 4, 4, 3, 4},  // stepping back never crosses a newline
  };
  for (const auto& c : cases) {
    Buffer b = MakeBuffer(c.text);
    const Rope& r = *b.Rope;
    EXPECT_EQ(normalizeOffset(r, c.offset), c.normalized) << c.text << " @" << c.offset;
    EXPECT_EQ(prevRuneStart(r, c.offset), c.prev) << c.text << " @" << c.offset;
    EXPECT_EQ(nextRuneEnd(r, c.offset), c.next) << c.text << " @" << c.offset;
  }
}

TEST(Buffer, RuneCountClamps) {
  Buffer b = MakeBuffer("h\xc3\xa9llo");
  const Rope& r = *b.Rope;
  EXPECT_EQ(runeCount(r, 0, 6), 5);
  EXPECT_EQ(runeCount(r, -4, 3), 2);
  EXPECT_EQ(runeCount(r, 3, 1), 0);
  EXPECT_EQ(runeCount(r, 3, 100), 3);
}

TEST(BufferManager, CurrentClampsTheIndexToTheLastBuffer) {
  for (int64_t idx : {-1, 7, 3}) {
    BufferManager bm;
    for (int i = 0; i < 3; ++i) bm.Buffers.push_back(NewBuffer());
    bm.Buffers[2].Path = "third";
    bm.CurrentIdx = idx;
    Buffer* cur = bm.Current();
    ASSERT_NE(cur, nullptr) << idx;
    EXPECT_EQ(cur->Path, "third") << idx;
    EXPECT_EQ(bm.CurrentIdx, 2) << idx;
  }
  BufferManager bm;
  bm.CurrentIdx = 1;
  bm.Buffers.push_back(NewBuffer());
  bm.Buffers.push_back(NewBuffer());
  EXPECT_EQ(bm.Current(), &bm.Buffers[1]);
}

TEST(BufferManager, EmptyListHasNoCurrent) {
  BufferManager bm;
  EXPECT_EQ(bm.Current(), nullptr);
}

TEST(BufferManager, BuffersKeepTheirTextWhenTheListMoves) {
  BufferManager bm;
  bm.Buffers.push_back(NewBuffer());
  bm.Buffers.push_back(MakeBuffer("moved\ntext"));
  for (int i = 0; i < 20; ++i) bm.Buffers.push_back(NewBuffer());  // reallocates
  bm.Buffers.erase(bm.Buffers.begin());
  EXPECT_EQ(String(bm.Buffers[0]), "moved\ntext");
  EXPECT_EQ(LineCount(bm.Buffers[0]), 2);
}

TEST(Buffer, ColumnAtAgreesWithLineColOnShortAndLongLines) {
  // Lines around the length up to which the line start is looked for in the
  // text itself, with multi-byte and invalid bytes on both sides of it.
  std::string text;
  for (int len : {0, 1, 254, 255, 256, 257, 300, 1000}) {
    for (int i = 0; i < len; ++i) text += (i % 7 == 3) ? "\xc3\xa9" : (i % 11 == 5) ? "\xff" : "a";
    text += '\n';
  }
  Buffer b = MakeBuffer(text);
  for (int64_t o = -1; o <= static_cast<int64_t>(text.size()) + 1; ++o)
    ASSERT_EQ(columnAt(b, ByteOffset{o}), LineCol(b, ByteOffset{o}).Column) << "offset " << o;
  EXPECT_EQ(columnAt(Buffer{}, ByteOffset{3}).value(), 0);
}
