#include "buffer/edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "buffer/marked_text.hpp"

using namespace tovra::buffer;
using tovra::buffer::testing::FromMarked;
using tovra::buffer::testing::Goals;
using tovra::buffer::testing::MakeBuffer;
using tovra::buffer::testing::ToMarked;
using tovra::core::ByteOffset;
using tovra::core::RuneColumn;

namespace {

// One operation on marked text: '^' the primary cursor, '|' the others.
struct OpCase {
  const char* name;
  std::string before;
  std::function<void(Buffer&)> op;
  std::string after;
  bool recorded;  // whether the call added a step
};

void runCases(const std::vector<OpCase>& cases) {
  for (const auto& c : cases) {
    Buffer b = FromMarked(c.before);
    c.op(b);
    EXPECT_EQ(ToMarked(b), c.after) << c.name;
    EXPECT_EQ(b.History.done.size(), c.recorded ? 1u : 0u) << c.name;
    EXPECT_EQ(b.LI.Starts(), MakeBuffer(String(b)).LI.Starts()) << c.name;
  }
}

const auto insert = [](std::string text) { return [text](Buffer& b) { Insert(b, text); }; };
const auto del = [](Buffer& b) { Delete(b); };
const auto deleteLine = [](Buffer& b) { DeleteLine(b); };
const auto clear = [](Buffer& b) { Clear(b); };

}  // namespace

TEST(Edit, OperationsOnMarkedText) {
  runCases({
      {"insert at two cursors", "^abc|", insert("x"), "x^abcx|", true},
      {"insert newline", "ab^", insert("\n"), "ab\n^", true},
      {"insert past the end clamps", "ab",
       [](Buffer& b) {
         b.CM.Cursors = {At(9, 0)};
         Insert(b, "z");
       },
       "abz^", true},
      {"insert sorts first", "a|b^c",
       [](Buffer& b) {
         std::swap(b.CM.Cursors[0], b.CM.Cursors[1]);
         b.CM.PrimaryIdx = 0;
         Insert(b, "-");
       },
       "a-|b-^c", true},
      {"insert of nothing records nothing", "a^b", insert(""), "a^b", false},
      {"delete merges cursors", "a^b|c", del, "^c", true},
      {"delete at 0 everywhere", "^abc", del, "^abc", false},
      {"delete a two-byte rune", "\xc3\xa9^x", del, "^x", true},
      {"delete joins lines", "ab\n^cd", del, "ab^cd", true},
      {"delete an invalid byte alone", "a\xe2\x82^", del, "a\xe2^", true},
      {"delete at 0 and elsewhere", "^ab|c", del, "^a|c", true},
      {"delete a cp1252 byte", "don\x92^t", del, "don^t", true},
      // Bytes a deletion brings together into a character: the cursor goes
      // to its start, and a second cursor removes its own byte, not the
      // new character.
      {"delete joins bytes into a character", "\xe2\x82X^\xacY", del, "^\xe2\x82\xacY", true},
      {"delete at two cursors around a join", "\xe2\x82X|\xac^", del, "\xe2\x82^", true},
      {"insert of bytes that complete a character", "^\x82\xac", insert("\xe2"), "^\xe2\x82\xac", true},
      {"delete line that begins with a stray byte",
       "a\n^\x80"
       "b\nc",
       deleteLine, "a\n^c", true},
      {"delete line 1 of three", "a\n^b\n", deleteLine, "a\n^", true},
      {"delete empty last line", "a\nb\n^", deleteLine, "a\n^b", true},
      {"delete last line without newline", "a\n^b", deleteLine, "^a", true},
      {"delete single line", "ab^c", deleteLine, "^", true},
      {"delete line on empty text", "^", deleteLine, "^", false},
      {"delete line with several cursors", "|a\nb^b\n|c", deleteLine, "a\n^c", true},
      {"delete middle line keeps the next", "a\n^b\nc", deleteLine, "a\n^c", true},
      {"delete past the end of an empty text", "",
       [](Buffer& b) {
         b.CM.Cursors = {At(4, 4)};
         Delete(b);
       },
       "^", false},
      {"clear", "a|b^c", clear, "^", true},
      {"clear empty text", "",
       [](Buffer& b) {
         b.CM.Cursors = {At(0, 3), At(0, 5)};
         b.CM.PrimaryIdx = 1;
         Clear(b);
       },
       "^", false},
  });
}

TEST(Edit, InsertRecordsEditsAtShiftedOffsetsAndGoals) {
  Buffer b = FromMarked("^abc|");
  Insert(b, "x");
  ASSERT_EQ(b.History.done.size(), 1u);
  const auto& step = b.History.done[0];
  EXPECT_EQ(step.Edits, (std::vector<Edit>{{0, "", "x"}, {4, "", "x"}}));
  EXPECT_EQ(step.CursorsBefore, (std::vector<Cursor>{At(0, 0), At(3, 3)}));
  EXPECT_EQ(step.CursorsAfter, (std::vector<Cursor>{At(1, 1), At(5, 5)}));
  EXPECT_EQ(String(b), "xabcx");

  Buffer nl = FromMarked("ab^");
  Insert(nl, "\n");
  EXPECT_EQ(nl.CM.Cursors, (std::vector<Cursor>{At(3, 0)}));
  EXPECT_EQ(LineCount(nl), 2);
}

// A key at a single cursor whose goal is not its column (it came down to
// a short line), and one past the end of the text: the step keeps the
// cursor as it stood, the column it lands in, and undo and redo bring
// either back.
TEST(Edit, AKeyAtOneCursorRecordsTheCursorAsItStood) {
  Buffer b = FromMarked("a long line\nab^c\n");
  b.CM.Cursors[0].Goal = RuneColumn{9};
  const std::string e = "\xC3\xA9";
  Insert(b, e);
  EXPECT_EQ(String(b), "a long line\nab" + e + "c\n");
  ASSERT_EQ(b.History.done.size(), 1u);
  const BufferTransformation& step = b.History.done.back();
  EXPECT_EQ(step.Edits, (std::vector<Edit>{{14, "", e}}));
  EXPECT_EQ(step.CursorsBefore, (std::vector<Cursor>{At(14, 9)}));
  EXPECT_EQ(step.CursorsAfter, (std::vector<Cursor>{At(16, 3)}));
  EXPECT_FALSE(step.ColumnBefore || step.ColumnAfter);
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(14, 9)}));
  ASSERT_TRUE(Redo(b));
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(16, 3)}));

  b.CM.Cursors[0] = At(99, 0);
  Insert(b, "z");
  EXPECT_EQ(String(b), "a long line\nab" + e + "c\nz");
  EXPECT_EQ(b.History.done.back().Edits, (std::vector<Edit>{{18, "", "z"}}));
  EXPECT_EQ(b.History.done.back().CursorsBefore, (std::vector<Cursor>{At(99, 0)}));
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(19, 1)}));
}

TEST(Edit, DeleteKeepsGoalOfCursorAtZeroAndSetsOthers) {
  Buffer b = FromMarked("^ab\nc|d");
  b.CM.Cursors[0].Goal = RuneColumn{7};
  Delete(b);
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(0, 7), At(3, 0)}));
  EXPECT_EQ(b.History.done[0].Edits, (std::vector<Edit>{{3, "c", ""}}));
}

// The first cursor's goal is taken right after its own deletion, when the
// stray byte it ends on still joins the byte before it into 'é'; the second
// deletion, right there, then parts them again.
TEST(Edit, DeleteTakesEachGoalRightAfterItsOwnEdit) {
  Buffer b = FromMarked(
      "\xC3"
      "a^\xA9|b");
  Delete(b);
  EXPECT_EQ(ToMarked(b), "\xC3^b");
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{0}));
}

TEST(Edit, NoStepLeavesTheRedoListAlone) {
  Buffer b = FromMarked("ab^");
  Insert(b, "c");
  ASSERT_TRUE(Undo(b));
  b.CM.Cursors = {At(0, 0)};
  Delete(b);  // nothing to delete at 0
  EXPECT_EQ(b.History.undone.size(), 1u);
  EXPECT_TRUE(Redo(b));
  EXPECT_EQ(String(b), "abc");
}

// A step begins at the cursors as they are, whether the step before, an
// undo or a redo left them so or a motion moved them since.
TEST(Edit, EachStepBeginsAtTheCursorsAsTheyAre) {
  Buffer b = FromMarked("ab|c\nd^ef\n|gh");
  Insert(b, "x");
  const auto afterFirst = b.CM.Cursors;
  Insert(b, "y");
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(b.CM.Cursors, afterFirst);
  ASSERT_TRUE(Redo(b));
  MoveHoriz(b, -1);
  const auto moved = b.CM.Cursors;
  Insert(b, "z");
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(b.CM.Cursors, moved);
  ASSERT_TRUE(Undo(b));
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(ToMarked(b), "ab|c\nd^ef\n|gh");
}

TEST(Edit, UndoRedoOfMultiCursorInsert) {
  Buffer b = FromMarked("a|b\nc^d\n|e");
  // Unsorted on entry: the step records the cursors after the initial sort.
  std::swap(b.CM.Cursors[0], b.CM.Cursors[2]);
  b.CM.PrimaryIdx = 1;
  for (auto& c : b.CM.Cursors) c.Goal += 10;
  Insert(b, "\xc3\xa9\n");
  const std::string afterText = String(b);
  const auto afterCursors = b.CM.Cursors;
  const int64_t afterPrimary = b.CM.PrimaryIdx;
  EXPECT_EQ(Goals(b), (std::vector<int64_t>{0, 0, 0}));

  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(String(b), "ab\ncd\ne");
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(1, 11), At(4, 11), At(6, 10)}));
  EXPECT_EQ(b.CM.PrimaryIdx, 1);
  EXPECT_EQ(b.LI.Starts(), (std::vector<int64_t>{0, 3, 6}));

  ASSERT_TRUE(Redo(b));
  EXPECT_EQ(String(b), afterText);
  EXPECT_EQ(b.CM.Cursors, afterCursors);
  EXPECT_EQ(b.CM.PrimaryIdx, afterPrimary);
  EXPECT_EQ(b.LI.Starts(), MakeBuffer(afterText).LI.Starts());
  EXPECT_FALSE(Redo(b));

  // A step replays any number of times.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Undo(b));
    ASSERT_TRUE(Redo(b));
  }
  EXPECT_EQ(String(b), afterText);
}

// Enough cursors that undo and redo read the step's edits in stretches on
// threads; lines of uneven lengths, so the edits' places are not one run.
TEST(Edit, UndoRedoOfAKeyAtVeryManyCursors) {
  constexpr int kLines = 150000;
  std::string text, typed;
  std::vector<Cursor> cursors;
  for (int i = 0; i < kLines; ++i) {
    const std::string line(static_cast<size_t>(i % 7 + 1), 'a');
    const size_t column = static_cast<size_t>(i % 3) % line.size();
    cursors.push_back(At(static_cast<int64_t>(text.size() + column), 0));
    text += line + "\n";
    typed += line.substr(0, column) + "xy" + line.substr(column) + "\n";
  }
  Buffer b = MakeBuffer(text);
  b.CM.Cursors = cursors;
  b.CM.PrimaryIdx = 0;
  Insert(b, "xy");
  ASSERT_EQ(String(b), typed);
  const auto afterCursors = b.CM.Cursors;
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(String(b), text);
  EXPECT_EQ(b.LI.Starts(), MakeBuffer(text).LI.Starts());
  ASSERT_TRUE(Redo(b));
  EXPECT_EQ(String(b), typed);
  EXPECT_EQ(b.CM.Cursors, afterCursors);
  EXPECT_EQ(b.LI.Starts(), MakeBuffer(typed).LI.Starts());
}

// A key typed twice at a cursor on every line of a text of several MiB:
// the second time the store's leaves are its own and are changed where they
// lie, the goals noted on the way; each is the cursor's column. Both undone
// and redone in place too.
TEST(Edit, KeysAtVeryManyCursorsOverALargeTextSetEveryGoal) {
  std::string text;
  std::vector<Cursor> cursors;
  for (int i = 0; text.size() < (size_t{5} << 20); ++i) {
    const std::string line = std::string(static_cast<size_t>(i % 50), 'a') + (i % 4 ? "\xC3\xA9" : "\t") + "b";
    cursors.push_back(At(static_cast<int64_t>(text.size()) + std::min(i % 9, i % 50), 0));  // among the a's
    text += line + "\n";
  }
  Buffer b = MakeBuffer(text);
  b.CM.Cursors = cursors;
  b.CM.PrimaryIdx = 0;
  for (const char* key : {"\xE4\xB8\xAD", "x"}) {
    SCOPED_TRACE(key);
    Insert(b, key);
    for (const Cursor& c : b.CM.Cursors) ASSERT_EQ(c.Goal, LineCol(b, c.Offset).Column) << "at " << c.Offset.value();
  }
  std::string typed;
  size_t pos = 0;
  for (const Cursor& c : cursors) {
    typed.append(text, pos, static_cast<size_t>(c.Offset.value()) - pos);
    typed += "\xE4\xB8\xADx";
    pos = static_cast<size_t>(c.Offset.value());
  }
  typed.append(text, pos);
  EXPECT_EQ(String(b), typed);
  const auto afterCursors = b.CM.Cursors;
  ASSERT_TRUE(Undo(b));
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(String(b), text);
  EXPECT_EQ(b.CM.Cursors, cursors);
  ASSERT_TRUE(Redo(b));
  ASSERT_TRUE(Redo(b));
  EXPECT_EQ(String(b), typed);
  EXPECT_EQ(b.CM.Cursors, afterCursors);
}

TEST(Edit, UndoOnEmptyHistoryAndRedoAfterNewEdit) {
  Buffer b = NewBuffer();
  EXPECT_FALSE(Undo(b));
  EXPECT_FALSE(Redo(b));
  Insert(b, "a");
  Insert(b, "b");
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(String(b), "a");
  Insert(b, "c");
  EXPECT_FALSE(Redo(b));
  EXPECT_EQ(String(b), "ac");
  ASSERT_TRUE(Undo(b));
  ASSERT_TRUE(Undo(b));
  EXPECT_FALSE(Undo(b));
  EXPECT_EQ(String(b), "");
}

TEST(Edit, UndoOfClearRestoresTextAndCursors) {
  Buffer b = FromMarked("one\n^two|\nthree");
  Clear(b);
  EXPECT_EQ(String(b), "");
  EXPECT_EQ(LineCount(b), 1);
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(ToMarked(b), "one\n^two|\nthree");
  EXPECT_EQ(LineCount(b), 3);
}

TEST(Edit, UndoOfDeleteLineRestoresAllCursors) {
  Buffer b = FromMarked("|a\nb^b\n|c");
  DeleteLine(b);
  ASSERT_TRUE(Undo(b));
  EXPECT_EQ(ToMarked(b), "|a\nb^b\n|c");
}

TEST(Edit, ApplyAndInvert) {
  Buffer b = MakeBuffer("hello\nworld");
  const Edit e{3, "lo\nw", "p"};
  apply(b, e);
  EXPECT_EQ(String(b), "helporld");
  EXPECT_EQ(LineCount(b), 1);
  EXPECT_EQ(Invert(e), (Edit{3, "p", "lo\nw"}));
  apply(b, Invert(e));
  EXPECT_EQ(String(b), "hello\nworld");
  EXPECT_EQ(b.LI.Starts(), (std::vector<int64_t>{0, 6}));
  // Ranges past the text are clamped rather than read out of bounds.
  apply(b, Edit{9, "xxxxxx", ""});
  apply(b, Edit{99, "", "!"});
  EXPECT_EQ(String(b), "hello\nwor!");
}

TEST(Edit, HistoryOwnsItsBytesAndCursorCopies) {
  std::string text = "abc";
  Buffer b = NewBuffer();
  Insert(b, text);
  text[0] = 'X';
  b.CM.Cursors[0].Offset = ByteOffset{0};
  ASSERT_TRUE(Undo(b));
  ASSERT_TRUE(Redo(b));
  EXPECT_EQ(String(b), "abc");
  EXPECT_EQ(b.CM.Cursors, (std::vector<Cursor>{At(3, 3)}));
}

TEST(Edit, WorksOnBufferWithoutTextStore) {
  Buffer b;
  Insert(b, "hi\n");
  EXPECT_EQ(String(b), "hi\n");
  EXPECT_EQ(LineCount(b), 2);
  Buffer c;
  Delete(c);
  DeleteLine(c);
  Clear(c);
  EXPECT_EQ(String(c), "");
  EXPECT_TRUE(c.History.done.empty());
}
