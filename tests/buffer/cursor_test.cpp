#include "buffer/cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "buffer/buffer.hpp"
#include "buffer/marked_text.hpp"

using namespace tovra::buffer;
using tovra::buffer::testing::FromMarked;
using tovra::buffer::testing::Goals;
using tovra::buffer::testing::ToMarked;
using tovra::core::ByteOffset;
using tovra::core::LineNumber;
using tovra::core::Rune;
using tovra::core::RuneColumn;

namespace {

// A marked buffer whose cursors all aim at `goal` instead of their columns.
Buffer withGoal(std::string_view marked, int64_t goal) {
  Buffer b = FromMarked(marked);
  for (auto& c : b.CM.Cursors) c.Goal = RuneColumn{goal};
  return b;
}

// Every cursor aims at its own column.
bool goalsAreColumns(const Buffer& b) {
  for (const auto& c : b.CM.Cursors)
    if (c.Goal != LineCol(b, c.Offset).Column) return false;
  return true;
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

// Enough cursors that their order is checked in stretches on threads: a
// pair out of order, or two alike, where one stretch meets the next is
// still found; a list in order is left as it is, unchanged.
TEST(Cursor, DeduplicateAndSortManyCursors) {
  std::vector<Cursor> sorted;
  for (int64_t i = 0; i < 300000; ++i) sorted.push_back(At(3 * i, i % 7));
  for (const bool same : {false, true}) {
    std::vector<Cursor> cursors = sorted;
    const size_t at = size_t{1} << 16;  // the first of the second stretch
    if (same)
      cursors[at].Offset = cursors[at - 1].Offset;
    else
      std::swap(cursors[at - 1], cursors[at]);
    CursorManager cm{cursors, 5};
    DeduplicateAndSort(cm);
    std::vector<Cursor> want = sorted;
    if (same) want.erase(want.begin() + static_cast<ptrdiff_t>(at));
    EXPECT_EQ(cm.Cursors, want) << same;
    EXPECT_EQ(cm.PrimaryIdx, 5);
  }
  CursorManager cm{sorted, 5};
  const uint64_t stamp = cm.Cursors.Stamp();
  DeduplicateAndSort(cm);
  EXPECT_TRUE(cm.Cursors.Unchanged(stamp));
}

TEST(Cursor, MoveHorizTable) {
  struct Case {
    std::string before;
    int64_t direction;
    std::string after;
  } cases[] = {
      {"ab|\ncd", 1, "ab\n^cd"},
      {"ab\n|cd", -1, "ab^\ncd"},
      {"|ab\ncd", -1, "^ab\ncd"},
      {"ab\ncd|", 1, "ab\ncd^"},
      {"h|\xc3\xa9llo", 1, "h\xc3\xa9^llo"},
      {"h\xc3\xa9|llo", -1, "h^\xc3\xa9llo"},
      {"a|b", 5, "ab^"},  // only the sign counts
      {"a|b", 0, "a^b"},  // no motion, the goal still becomes the column
      {"a\xff\xfe|", -1, "a\xff^\xfe"},
  };
  for (const auto& c : cases) {
    Buffer b = withGoal(c.before, 9);
    MoveHoriz(b, c.direction);
    EXPECT_EQ(ToMarked(b), c.after) << c.before << " dir " << c.direction;
    EXPECT_TRUE(goalsAreColumns(b)) << c.before << " dir " << c.direction;
  }
}

// In a single-byte code page every byte is a character: the cursor steps
// over each, both ways, and vertical motion counts them as columns.
TEST(Cursor, CodePageTextStepsByteByByte) {
  const std::string text = "don\x92t caf\xe9\n\x80uro \xa9";
  Buffer b = FromMarked(text);
  for (int64_t want = 1; want <= static_cast<int64_t>(text.size()); ++want) {
    MoveHoriz(b, 1);
    ASSERT_EQ(b.CM.Cursors[0].Offset.value(), want);
  }
  for (int64_t want = static_cast<int64_t>(text.size()) - 1; want >= 0; --want) {
    MoveHoriz(b, -1);
    ASSERT_EQ(b.CM.Cursors[0].Offset.value(), want);
  }
  b = FromMarked("don\x92|t caf\xe9\n\x80uro \xa9");
  MoveVert(b, 1);
  EXPECT_EQ(ToMarked(b), "don\x92t caf\xe9\n\x80uro^ \xa9");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{4}));
  EXPECT_EQ(LineCol(b, ByteOffset{11}), (Pos(1, 0)));
}

TEST(Cursor, MoveHorizMergesCursors) {
  Buffer b = FromMarked("|a^bc");
  MoveHoriz(b, -1);
  EXPECT_EQ(ToMarked(b), "^abc");
}

TEST(Cursor, MoveVertKeepsGoalThroughShortLines) {
  Buffer b = FromMarked("abcde|f\nab\nabcdef");
  struct Step {
    int64_t direction;
    std::string after;
  } steps[] = {
      {1, "abcdef\nab^\nabcdef"},
      {1, "abcdef\nab\nabcde^f"},
      // On the last line it stays.
      {1, "abcdef\nab\nabcde^f"},
      {-2, "abcde^f\nab\nabcdef"},
      // On line 0 it stays.
      {-1, "abcde^f\nab\nabcdef"},
      {0, "abcde^f\nab\nabcdef"},
  };
  for (const auto& s : steps) {
    MoveVert(b, s.direction);
    EXPECT_EQ(ToMarked(b), s.after) << "dir " << s.direction;
    EXPECT_EQ(Goals(b), (std::vector<int64_t>{5})) << "dir " << s.direction;
  }
}

TEST(Cursor, MoveVertCountsRunes) {
  Buffer b = withGoal("\xc3\xa9\xc3\xa9x\n|abc", 2);
  MoveVert(b, -1);
  EXPECT_EQ(ToMarked(b), "\xc3\xa9\xc3\xa9^x\nabc");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{2}));
}

TEST(Cursor, MoveVertMergeFindsAPrimary) {
  // The primary on line 1 moves onto the cursor that stays on line 0.
  Buffer b = FromMarked("a|bc\na^bc");
  b.CM.Cursors[1].Goal = RuneColumn{7};
  MoveVert(b, -1);
  EXPECT_EQ(ToMarked(b), "a|bc^\nabc");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{1, 7}));
  MoveVert(b, -1);
  EXPECT_EQ(ToMarked(b), "a|bc^\nabc");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{1, 7}));

  Buffer m = FromMarked("a|bc\na^bc");
  MoveVert(m, -1);
  EXPECT_EQ(ToMarked(m), "a^bc\nabc");
  EXPECT_EQ(Goals(m), (std::vector<int64_t>{1}));

  // Merged with a cursor of another goal: the survivor is primary and keeps its goal.
  Buffer d = FromMarked("a|\nabc^");
  MoveVert(d, -1);
  EXPECT_EQ(ToMarked(d), "a^\nabc");
  EXPECT_EQ(Goals(d), (std::vector<int64_t>{1}));
}

TEST(Cursor, MoveWordHorizTable) {
  struct Case {
    std::string before;
    int64_t direction;
    std::string after;
  } cases[] = {
      {"|foo bar", 1, "foo ^bar"},
      {"f|oo bar", 1, "foo ^bar"},
      {"foo |bar", 1, "foo bar^"},
      {"foo bar|", 1, "foo bar^"},
      {"foo bar|", -1, "foo ^bar"},
      {"foo b|ar", -1, "foo ^bar"},
      {"foo |bar", -1, "^foo bar"},
      {"|foo bar", -1, "^foo bar"},
      {"fo|o bar", 0, "fo^o bar"},
      {"|a, b_c9", 1, "a, ^b_c9"},
      {"a, b_c9|", -1, "a, ^b_c9"},
      {"|x\n\ty", 1, "x\n\t^y"},
      {"|\xc3\xa9t\xc3\xa9 ok", 1, "\xc3\xa9t\xc3\xa9 ^ok"},
      {"\xc3\xa9t\xc3\xa9 |ok", -1, "^\xc3\xa9t\xc3\xa9 ok"},
      {"|ab\xff"
       "cd",
       1, "ab\xff^cd"},  // an invalid byte is not a word rune
      {"ab\xff"
       "cd|",
       -1, "ab\xff^cd"},
      {"h\xc3|\xa9llo w", 1, "h\xc3\xa9llo ^w"},  // inside a rune: starts from the rune's start
  };
  for (const auto& c : cases) {
    Buffer b = withGoal(c.before, 0);
    MoveWordHoriz(b, c.direction);
    EXPECT_EQ(ToMarked(b), c.after) << c.before << " dir " << c.direction;
    EXPECT_TRUE(goalsAreColumns(b)) << c.before << " dir " << c.direction;
  }
}

TEST(Cursor, MoveWordHorizTerminatesOnStrayContinuationBytes) {
  Buffer b = withGoal("a\x80\x80 \xe2\x82 z|", 0);
  for (int i = 0; i < 5; ++i) MoveWordHoriz(b, -1);
  EXPECT_EQ(ToMarked(b), "^a\x80\x80 \xe2\x82 z");
  for (int i = 0; i < 5; ++i) MoveWordHoriz(b, 1);
  EXPECT_EQ(ToMarked(b), "a\x80\x80 \xe2\x82 z^");
}

TEST(Cursor, IsWordRune) {
  for (Rune r : {Rune('a'), Rune('Z'), Rune(0xe9), Rune('7'), Rune('_'), Rune(0x4e2d), Rune(0x0663)})
    EXPECT_TRUE(isWordRune(r)) << static_cast<uint32_t>(r);
  for (Rune r : {Rune(' '), Rune('-'), Rune('\t'), Rune('\n'), Rune(0xFFFD), Rune(0x00B2), Rune('.')})
    EXPECT_FALSE(isWordRune(r)) << static_cast<uint32_t>(r);
}

TEST(Cursor, AddCursorVertGrowsAColumn) {
  Buffer b = FromMarked("ab|c\nd\nxyz");
  AddCursorVert(b, 1);
  EXPECT_EQ(ToMarked(b), "ab^c\nd|\nxyz");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{2, 2}));
  AddCursorVert(b, 1);
  EXPECT_EQ(ToMarked(b), "ab^c\nd|\nxy|z");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{2, 2, 2}));
  AddCursorVert(b, 1);  // nothing below the last line
  EXPECT_EQ(ToMarked(b), "ab^c\nd|\nxy|z");
}

// Growing a column and then turning back: every cursor still adds its own.
// A cursor at another column than the goal, whose new cursor happens to fall
// on its neighbour, still gets a new one when the step goes the other way;
// and an edit between two steps is seen.
TEST(Cursor, AddCursorVertBackAndForth) {
  Buffer b = FromMarked("abcd|ef\nab^cdef\nabcdef\nabcdef");
  AddCursorVert(b, 1);
  EXPECT_EQ(ToMarked(b), "abcd|ef\nab^cdef\nab|cdef\nabcdef");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{4, 2, 2}));
  AddCursorVert(b, -1);
  EXPECT_EQ(ToMarked(b), "ab|cd|ef\nab^cdef\nab|cdef\nabcdef");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{2, 4, 2, 2}));

  Buffer c = FromMarked("a|bc\nabc\nabc\nabc");
  AddCursorVert(c, 1);
  AddCursorVert(c, 1);
  AddCursorVert(c, -1);
  EXPECT_EQ(ToMarked(c), "a^bc\na|bc\na|bc\nabc");
  Insert(c, "\n");
  AddCursorVert(c, 1);
  EXPECT_EQ(ToMarked(c), "a\n^bc\n|a\n|bc\n|a\n|bc\n|abc");
}

TEST(Cursor, AddCursorVertEdges) {
  Buffer b = FromMarked("ab|c\n");
  AddCursorVert(b, 1);
  EXPECT_EQ(ToMarked(b), "ab^c\n|");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{2, 2}));

  Buffer top = FromMarked("a^b|c\nd");
  AddCursorVert(top, -1);
  EXPECT_EQ(ToMarked(top), "a^b|c\nd");

  // Upwards keeps the primary the same cursor, now later in the list.
  Buffer up = FromMarked("abc\nabc\na|bc");
  AddCursorVert(up, -1);
  AddCursorVert(up, -1);
  EXPECT_EQ(ToMarked(up), "a|bc\na|bc\na^bc");

  // New cursors take the primary's goal, not their own origin's.
  Buffer g = FromMarked("|abcd\nabc^d\nabcd");
  AddCursorVert(g, 1);
  EXPECT_EQ(ToMarked(g), "|abcd\nabc^d\nabc|d");
  EXPECT_EQ(Goals(g), (std::vector<int64_t>{0, 3, 3}));
}

TEST(Cursor, ClearCursorsKeepsThePrimary) {
  Buffer b = FromMarked("a|bc^de|f");
  b.CM.Cursors[1].Goal = RuneColumn{8};
  ClearCursors(b);
  EXPECT_EQ(ToMarked(b), "abc^def");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{8}));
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
