#include "buffer/cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "buffer/marked_text.hpp"

using namespace tovra::buffer;
using tovra::buffer::testing::FromMarked;
using tovra::buffer::testing::MakeBuffer;
using tovra::buffer::testing::ToMarked;
using tovra::core::ByteOffset;
using tovra::core::LineNumber;
using tovra::core::Rune;

namespace {

Buffer withCursor(std::string text, int64_t offset, int64_t goal) {
  Buffer b = MakeBuffer(text);
  b.CM.Cursors = {At(offset, goal)};
  return b;
}

}  // namespace

TEST(Cursor, DeduplicateAndSort) {
  struct Case {
    std::vector<Cursor> cursors;
    int64_t primary;
    std::vector<Cursor> want;
    int64_t wantPrimary;
  } cases[] = {
      {{At(5, 1), At(2, 0), At(5, 1)}, 0, {At(2, 0), At(5, 1)}, 1},
      {{At(7, 0)}, 0, {At(7, 0)}, 0},
      {{At(1, 0), At(2, 0), At(3, 0)}, 2, {At(1, 0), At(2, 0), At(3, 0)}, 2},
      // The primary merged into a cursor with another goal: that survivor
      // becomes the primary and keeps its own goal.
      {{At(4, 9), At(4, 2), At(1, 1)}, 1, {At(1, 1), At(4, 9)}, 1},
      {{At(3, 0), At(3, 0), At(3, 0)}, 2, {At(3, 0)}, 0},
  };
  for (const auto& c : cases) {
    CursorManager cm{c.cursors, c.primary};
    DeduplicateAndSort(cm);
    EXPECT_EQ(cm.Cursors, c.want);
    EXPECT_EQ(cm.PrimaryIdx, c.wantPrimary);
  }
}

TEST(Cursor, MoveHorizTable) {
  struct Case {
    std::string text;
    int64_t from, direction;
    Cursor want;
  } cases[] = {
      {"ab\ncd", 2, 1, At(3, 0)},     {"ab\ncd", 3, -1, At(2, 2)},      {"ab\ncd", 0, -1, At(0, 0)},
      {"ab\ncd", 5, 1, At(5, 2)},     {"h\xc3\xa9llo", 1, 1, At(3, 2)}, {"h\xc3\xa9llo", 3, -1, At(1, 1)},
      {"ab", 1, 5, At(2, 2)},  // only the sign counts
      {"ab", 1, 0, At(1, 1)},  // no motion, the goal still becomes the column
      {"a\xff\xfe", 3, -1, At(2, 2)},
  };
  for (const auto& c : cases) {
    Buffer b = withCursor(c.text, c.from, 9);
    MoveHoriz(b, c.direction);
    EXPECT_EQ(b.CM.Cursors, std::vector<Cursor>{c.want}) << c.text << " from " << c.from << " dir " << c.direction;
  }
}

// In a single-byte code page every byte is a character: the cursor steps
// over each, both ways, and vertical motion counts them as columns.
TEST(Cursor, CodePageTextStepsByteByByte) {
  const std::string text = "don\x92t caf\xe9\n\x80uro \xa9";
  Buffer b = withCursor(text, 0, 0);
  for (int64_t want = 1; want <= static_cast<int64_t>(text.size()); ++want) {
    MoveHoriz(b, 1);
    ASSERT_EQ(b.CM.Cursors[0].Offset.value(), want);
  }
  for (int64_t want = static_cast<int64_t>(text.size()) - 1; want >= 0; --want) {
    MoveHoriz(b, -1);
    ASSERT_EQ(b.CM.Cursors[0].Offset.value(), want);
  }
  b = withCursor(text, 4, 4);
  MoveVert(b, 1);
  EXPECT_EQ(b.CM.Cursors, std::vector<Cursor>{(At(15, 4))});
  EXPECT_EQ(LineCol(b, ByteOffset{11}), (Pos(1, 0)));
}

TEST(Cursor, MoveHorizMergesCursors) {
  Buffer b = FromMarked("|a^bc");
  MoveHoriz(b, -1);
  EXPECT_EQ(ToMarked(b), "^abc");
}

TEST(Cursor, MoveVertKeepsGoalThroughShortLines) {
  Buffer b = withCursor("abcdef\nab\nabcdef", 5, 5);
  MoveVert(b, 1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(9, 5)}));
  MoveVert(b, 1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(15, 5)}));
  MoveVert(b, 1);  // last line: stays
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(15, 5)}));
  MoveVert(b, -2);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(5, 5)}));
  MoveVert(b, -1);  // line 0: stays
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(5, 5)}));
  MoveVert(b, 0);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(5, 5)}));
}

TEST(Cursor, MoveVertCountsRunes) {
  Buffer b = withCursor("\xc3\xa9\xc3\xa9x\nabc", 6, 2);  // goal 2 on line 1
  MoveVert(b, -1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(4, 2)}));
}

TEST(Cursor, MoveVertMergeFindsAPrimary) {
  // The primary on line 1 moves onto the cursor that stays on line 0.
  Buffer b = MakeBuffer("abc\nabc");
  b.CM.Cursors = {At(1, 1), At(5, 7)};
  b.CM.PrimaryIdx = 1;
  MoveVert(b, -1);
  ASSERT_EQ(b.CM.Cursors.size(), 2u);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(1, 1), At(3, 7)}));
  EXPECT_EQ(b.CM.PrimaryIdx, 1);
  MoveVert(b, -1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(1, 1), At(3, 7)}));

  Buffer m = MakeBuffer("abc\nabc");
  m.CM.Cursors = {At(1, 1), At(5, 1)};
  m.CM.PrimaryIdx = 1;
  MoveVert(m, -1);
  EXPECT_EQ(m.CM.Cursors, (std::vector<Cursor>{At(1, 1)}));
  EXPECT_EQ(m.CM.PrimaryIdx, 0);

  // Merged with a cursor of another goal: the survivor is primary and keeps its goal.
  Buffer d = MakeBuffer("a\nabc");
  d.CM.Cursors = {At(1, 1), At(5, 3)};
  d.CM.PrimaryIdx = 1;
  MoveVert(d, -1);
  EXPECT_EQ(d.CM.Cursors, (std::vector<Cursor>{At(1, 1)}));
  EXPECT_EQ(d.CM.PrimaryIdx, 0);
}

TEST(Cursor, MoveWordHorizTable) {
  struct Case {
    std::string text;
    int64_t from, direction, want;
  } cases[] = {
      {"foo bar", 0, 1, 4},
      {"foo bar", 1, 1, 4},
      {"foo bar", 4, 1, 7},
      {"foo bar", 7, 1, 7},
      {"foo bar", 7, -1, 4},
      {"foo bar", 5, -1, 4},
      {"foo bar", 4, -1, 0},
      {"foo bar", 0, -1, 0},
      {"foo bar", 2, 0, 2},
      {"a, b_c9", 0, 1, 3},
      {"a, b_c9", 7, -1, 3},
      {"x\n\ty", 0, 1, 3},
      {"\xc3\xa9t\xc3\xa9 ok", 0, 1, 6},
      {"\xc3\xa9t\xc3\xa9 ok", 6, -1, 0},
      {"ab\xff"
       "cd",
       0, 1, 3},  // an invalid byte is not a word rune
      {"ab\xff"
       "cd",
       5, -1, 3},
      {"h\xc3\xa9llo w", 2, 1, 7},  // inside a rune: starts from the rune's start
  };
  for (const auto& c : cases) {
    Buffer b = withCursor(c.text, c.from, 0);
    MoveWordHoriz(b, c.direction);
    ASSERT_EQ(b.CM.Cursors.size(), 1u);
    EXPECT_EQ(b.CM.Cursors[0].Offset.value(), c.want) << c.text << " from " << c.from << " dir " << c.direction;
    EXPECT_EQ(b.CM.Cursors[0].Goal, LineCol(b, ByteOffset{c.want}).Column) << c.text;
  }
}

TEST(Cursor, MoveWordHorizTerminatesOnStrayContinuationBytes) {
  Buffer b = MakeBuffer("a\x80\x80 \xe2\x82 z");
  b.CM.Cursors = {At(8, 0)};
  for (int i = 0; i < 5; ++i) MoveWordHoriz(b, -1);
  EXPECT_EQ(b.CM.Cursors[0].Offset.value(), 0);
  for (int i = 0; i < 5; ++i) MoveWordHoriz(b, 1);
  EXPECT_EQ(b.CM.Cursors[0].Offset.value(), 8);
}

TEST(Cursor, IsWordRune) {
  for (Rune r : {Rune('a'), Rune('Z'), Rune(0xe9), Rune('7'), Rune('_'), Rune(0x4e2d), Rune(0x0663)})
    EXPECT_TRUE(isWordRune(r)) << static_cast<uint32_t>(r);
  for (Rune r : {Rune(' '), Rune('-'), Rune('\t'), Rune('\n'), Rune(0xFFFD), Rune(0x00B2), Rune('.')})
    EXPECT_FALSE(isWordRune(r)) << static_cast<uint32_t>(r);
}

TEST(Cursor, AddCursorVertGrowsAColumn) {
  Buffer b = withCursor("abc\nd\nxyz", 2, 2);
  AddCursorVert(b, 1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(2, 2), At(5, 2)}));
  EXPECT_EQ(b.CM.PrimaryIdx, 0);
  AddCursorVert(b, 1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(2, 2), At(5, 2), At(8, 2)}));
  EXPECT_EQ(b.CM.PrimaryIdx, 0);
  AddCursorVert(b, 1);  // nothing below the last line
  EXPECT_EQ(b.CM.Cursors.size(), 3u);
}

// Growing a column and then turning back: every cursor still adds its own.
// A cursor at another column than the goal, whose new cursor happens to fall
// on its neighbour, still gets a new one when the step goes the other way;
// and an edit between two steps is seen.
TEST(Cursor, AddCursorVertBackAndForth) {
  Buffer b = FromMarked("abcd|ef\nab^cdef\nabcdef\nabcdef");
  b.CM.Cursors = {At(4, 4), At(9, 2)};
  AddCursorVert(b, 1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(4, 4), At(9, 2), At(16, 2)}));
  AddCursorVert(b, -1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(2, 2), At(4, 4), At(9, 2), At(16, 2)}));
  EXPECT_EQ(b.CM.PrimaryIdx, 2);

  Buffer c = withCursor("abc\nabc\nabc\nabc", 1, 1);
  AddCursorVert(c, 1);
  AddCursorVert(c, 1);
  AddCursorVert(c, -1);
  EXPECT_EQ(ToMarked(c), "a^bc\na|bc\na|bc\nabc");
  Insert(c, "\n");
  AddCursorVert(c, 1);
  EXPECT_EQ(ToMarked(c), "a\n^bc\n|a\n|bc\n|a\n|bc\n|abc");
}

TEST(Cursor, AddCursorVertEdges) {
  Buffer b = withCursor("abc\n", 2, 2);
  AddCursorVert(b, 1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(2, 2), At(4, 2)}));

  Buffer top = FromMarked("a^b|c\nd");
  AddCursorVert(top, -1);
  EXPECT_EQ(ToMarked(top), "a^b|c\nd");

  // Upwards keeps the primary the same cursor, now later in the list.
  Buffer up = withCursor("abc\nabc\nabc", 9, 1);
  AddCursorVert(up, -1);
  AddCursorVert(up, -1);
  EXPECT_EQ(ToMarked(up), "a|bc\na|bc\na^bc");

  // New cursors take the primary's goal, not their own origin's.
  Buffer g = MakeBuffer("abcd\nabcd\nabcd");
  g.CM.Cursors = {At(0, 0), At(8, 3)};
  g.CM.PrimaryIdx = 1;
  AddCursorVert(g, 1);
  EXPECT_EQ(g.CM.Cursors, (std::vector<Cursor>{At(0, 0), At(8, 3), At(13, 3)}));
  EXPECT_EQ(g.CM.PrimaryIdx, 1);
}

TEST(Cursor, ClearCursorsKeepsThePrimary) {
  Buffer b = MakeBuffer("abcdef");
  b.CM.Cursors = {At(1, 1), At(3, 8), At(5, 5)};
  b.CM.PrimaryIdx = 1;
  ClearCursors(b);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(3, 8)}));
  EXPECT_EQ(b.CM.PrimaryIdx, 0);
}

TEST(Cursor, ScrollToShow) {
  struct Case {
    int64_t top, line, height, want;
  } cases[] = {
      {10, 3, 5, 3},   {10, 14, 5, 10}, {10, 15, 5, 11}, {10, 3, 0, 10},
      {10, 3, -1, 10}, {10, 10, 5, 10}, {0, -4, 5, 0},   {-3, 1, 5, 0},
  };
  for (const auto& c : cases) {
    Buffer b = NewBuffer();
    b.TopLine = c.top;
    ScrollToShow(b, LineNumber{c.line}, c.height);
    EXPECT_EQ(b.TopLine, c.want) << c.top << " " << c.line << " " << c.height;
  }
}

TEST(Cursor, MotionsOnBufferWithoutTextStore) {
  Buffer b;
  MoveHoriz(b, 1);
  MoveVert(b, 1);
  MoveWordHoriz(b, 1);
  AddCursorVert(b, 1);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(0, 0)}));
  EXPECT_NE(b.Rope, nullptr);
}
