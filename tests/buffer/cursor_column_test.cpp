// The column AddCursorVert grows, kept through the edits made at it: the
// cursors a shift+down adds after a typed key are those a computation from
// scratch gives, and a key that breaks the column lets it go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "buffer/cursor.hpp"
#include "buffer/marked_text.hpp"
#include "buffer/repeat.hpp"

using namespace tovra::buffer;
using tovra::buffer::testing::FromMarked;
using tovra::buffer::testing::MakeBuffer;
using tovra::buffer::testing::ToMarked;
using tovra::core::LineNumber;
using tovra::core::RuneColumn;

namespace {

struct Added {
  std::vector<Cursor> cursors;
  int64_t primary = 0;
  friend bool operator==(const Added&, const Added&) = default;
};

// AddCursorVert as written out step by step, with nothing remembered: a
// cursor for every cursor on the line `direction` away, at the primary's
// goal, then the merge.
Added addedFromScratch(const Buffer& b, int64_t direction) {
  CursorManager cm;
  cm.Cursors = b.CM.Cursors.Vector();
  cm.PrimaryIdx = b.CM.PrimaryIdx;
  const RuneColumn goal = b.CM.Primary().Goal;
  std::vector<Cursor> added;
  for (const Cursor& c : b.CM.Cursors) {
    const LineNumber target = LineCol(b, c.Offset).Line + direction;
    if (target.value() >= 0 && target.value() < LineCount(b))
      added.push_back({OffsetForLineCol(b, target, goal), goal});
  }
  for (const Cursor& c : added) cm.Cursors.push_back(c);
  DeduplicateAndSort(cm);
  return {cm.Cursors.Vector(), cm.PrimaryIdx};
}

// A column of `count` cursors grown down from the one cursor marked, which
// aims at `goal`.
Buffer column(std::string_view marked, int64_t goal, int count) {
  Buffer b = FromMarked(marked);
  b.CM.Cursors[0].Goal = RuneColumn{goal};
  for (int i = 1; i < count; ++i) AddCursorVert(b, 1);
  return b;
}

// A key, "undo" or "redo", or "N*text": the text typed with a count.
void typeKey(Buffer& b, std::string_view key) {
  if (key == "backspace")
    Delete(b);
  else if (key == "undo")
    Undo(b);
  else if (key == "redo")
    Redo(b);
  else if (key.size() > 2 && key[1] == '*')
    InsertTimes(b, key.substr(2), key[0] - '0');
  else
    Insert(b, key);
}

// Keys one after another, split at '|'.
void typeKeys(Buffer& b, std::string_view keys) {
  for (size_t from = 0;;) {
    const size_t bar = keys.find('|', from);
    typeKey(b, keys.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (bar == std::string_view::npos) return;
    from = bar + 1;
  }
}

// Pieces of text with the bytes that make columns hard: characters of
// several bytes, bytes that are no character, a tab.
constexpr const char* kPieces[] = {"a",    "b",    " ",        "\t",   "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                   "\xff", "\x80", "\xe2\x82", "\xc3", "\xa9",     "\xac"};

std::string randomLine(std::mt19937& rng) {
  std::string line;
  const int n = static_cast<int>(rng() % 9);
  for (int i = 0; i < n; ++i) line += kPieces[rng() % std::size(kPieces)];
  return line;
}

// What a typed key puts in: mostly text on one line, now and then a line break.
std::string randomKey(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0:
    case 1:
      return "backspace";
    case 2:
      return rng() % 3 ? kPieces[rng() % std::size(kPieces)] : "x\ny";
    case 3:
      return std::to_string(1 + rng() % 3) + "*" + (rng() % 2 ? "ab" : "\t");
    default:
      return kPieces[rng() % 7];  // the valid ones
  }
}

void runColumnSequence(uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text;
  const int lines = 2 + static_cast<int>(rng() % 24);
  for (int i = 0; i < lines; ++i) text += randomLine(rng) + (i + 1 < lines ? "\n" : "");
  Buffer b = MakeBuffer(text);
  const LineNumber line{static_cast<int64_t>(rng() % static_cast<uint32_t>(lines))};
  const RuneColumn goal{static_cast<int64_t>(rng() % 8)};
  b.CM.Cursors = {Cursor{OffsetForLineCol(b, line, goal), goal}};
  for (int step = 0; step < 60; ++step) {
    const uint32_t op = rng() % 10;
    if (op < 4) {
      const std::string key = randomKey(rng);
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " key " +
                   ::testing::PrintToString(key));
      typeKey(b, key);
      continue;
    }
    if (op == 4) {
      // A motion, an undo or a redo now and then.
      switch (rng() % 4) {
        case 0:
          MoveVert(b, rng() % 2 ? 1 : -1);
          break;
        case 1:
          Redo(b);
          break;
        default:
          Undo(b);
      }
      continue;
    }
    const int64_t direction = op < 8 ? 1 : -1;
    const Added want = addedFromScratch(b, direction);
    AddCursorVert(b, direction);
    ASSERT_EQ((Added{b.CM.Cursors.Vector(), b.CM.PrimaryIdx}), want)
        << "seed " << seed << " step " << step << " direction " << direction << " in " << ToMarked(b);
  }
}

}  // namespace

// Which keys keep the column, told by the shortcut the next step would take.
TEST(CursorColumn, KeptByKeysThatMoveEveryCursorAlongItsLine) {
  struct Case {
    const char* name;
    std::string marked;
    int64_t goal;
    const char* key;
    bool kept;
    int64_t goalAfter;
  };
  const std::string at2 = "ab|cdef\nabcdef\nabcdef\nabcdef";
  const std::string at0 = "|abcdef\nabcdef\nabcdef\nabcdef";
  const std::vector<Case> cases = {
      {"a letter", at2, 2, "x", true, 3},
      {"a character of two bytes", at2, 2, "\xc3\xa9", true, 3},
      {"several characters", at2, 2, "\tyz", true, 5},
      {"a backspace", at2, 2, "backspace", true, 1},
      {"a line break", at2, 2, "\n", false, 0},
      {"text with a line break", at2, 2, "a\nb", false, 0},
      {"a backspace at the line starts", at0, 0, "backspace", false, 0},
      // The primary at the end of a short line aims at another column.
      {"the primary on a short line", "ab|\nabcdef\nabcdef", 5, "x", false, 0},
      // A short line below a long enough primary: its cursor at its end.
      {"a short line in the column", "abcde|f\nab\nabcdef", 5, "x", true, 6},
      {"a backspace on a short line", "abcde|f\nab\nabcdef", 5, "backspace", true, 4},
      // The cursor on an empty first line stays where it is, at any column.
      {"a backspace over an empty first line", "|\nabc\nabc", 2, "backspace", false, 0},
      // Undo and redo bring the column back with the cursors they restore.
      {"a letter undone", at2, 2, "x|undo", true, 2},
      {"a letter undone and redone", at2, 2, "x|undo|redo", true, 3},
      {"a line break undone", at2, 2, "\n|undo", true, 2},
      {"a line break undone and redone", at2, 2, "\n|undo|redo", false, 0},
      {"a backspace undone", at2, 2, "backspace|undo", true, 2},
      {"a key on a short line undone", "ab|\nabcdef\nabcdef", 5, "x|undo", true, 5},
      // A counted key: every step of it, undone and redone.
      {"a counted letter", at2, 2, "3*x", true, 5},
      {"a counted letter undone once", at2, 2, "3*x|undo", true, 4},
      {"a counted letter undone and redone", at2, 2, "3*x|undo|undo|redo", true, 4},
      {"a counted letter on a short line", "ab|\nabcdef\nabcdef", 5, "2*x", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = column(c.marked, c.goal, 3);
    ASSERT_TRUE(heldColumn(b).has_value());
    typeKeys(b, c.key);
    const auto held = heldColumn(b);
    EXPECT_EQ(held.has_value(), c.kept);
    if (held && c.kept) {
      EXPECT_EQ(held->goal, RuneColumn{c.goalAfter});
    }
    const Added want = addedFromScratch(b, 1);
    AddCursorVert(b, 1);
    EXPECT_EQ((Added{b.CM.Cursors.Vector(), b.CM.PrimaryIdx}), want) << ToMarked(b);
  }
}

TEST(CursorColumn, RandomKeysAtAColumnMatchAFreshComputation) {
  uint32_t first = 1;
  if (const char* env = std::getenv("TOVRA_COLUMN_SEED")) first = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
  for (uint32_t seed = first; seed < first + 400; ++seed) {
    ASSERT_NO_FATAL_FAILURE(runColumnSequence(seed)) << "rerun with TOVRA_COLUMN_SEED=" << seed;
  }
}
