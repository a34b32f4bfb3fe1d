// Random edit and motion sequences on a Buffer, checked after every step
// against a plain string model with naive line arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "buffer/marked_text.hpp"
#include "core/utf8.hpp"

using namespace tovra::buffer;
using tovra::buffer::testing::MakeBuffer;
using tovra::core::ByteOffset;
using tovra::core::LineNumber;
using tovra::core::RuneColumn;
namespace core = tovra::core;

namespace {

// ---- naive position arithmetic on a std::string ----

int64_t len(const std::string& t) { return static_cast<int64_t>(t.size()); }

// Gives the offset where each line begins. The list holds at least the 0 of the first line, and a
// trailing newline opens one more, empty line: "a\nb\n" gives {0, 2, 4}.
std::vector<int64_t> naiveStarts(const std::string& t) {
  std::vector<int64_t> s{0};
  for (size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 1))
    s.push_back(static_cast<int64_t>(i) + 1);
  return s;
}

// A byte outside every valid sequence is a character of its own: only an
// offset inside a valid multi-byte sequence moves, to that sequence's start.
int64_t naiveNormalize(const std::string& t, int64_t o) {
  o = std::clamp<int64_t>(o, 0, len(t));
  // A UTF-8 sequence has at most four bytes, so an offset inside one lies at most three bytes
  // after its start. With a three-byte character at 0 and o = 2, byte 1 decodes alone and is
  // passed over, then byte 0 decodes with size 3 and 0 + 3 > 2 returns 0. With o = 3 the sequence
  // ends exactly there, so the offset stays.
  for (int64_t j = o - 1; j >= 0 && j >= o - 3; --j) {
    const size_t size = core::DecodeRune(std::string_view(t).substr(static_cast<size_t>(j))).size;
    if (size > 1 && j + static_cast<int64_t>(size) > o) return j;
  }
  return o;
}

// At least 1, so that the loops which add this size to a position make progress whatever the
// decoder reports.
size_t decodedSize(std::string_view s) { return std::max<size_t>(1, core::DecodeRune(s).size); }

// Counts the characters in [a, b). The view handed to the decoder ends at b, so no character is
// completed with bytes from beyond the range.
int64_t naiveRunes(const std::string& t, int64_t a, int64_t b) {
  int64_t n = 0;
  for (int64_t p = a; p < b; ++n) p += static_cast<int64_t>(decodedSize(std::string_view(t).substr(p, b - p)));
  return n;
}

int64_t naiveLineOf(const std::string& t, int64_t o) {
  int64_t n = 0;
  for (size_t i = t.find('\n'); i < static_cast<size_t>(o); i = t.find('\n', i + 1)) ++n;
  return n;
}

int64_t naiveLineStart(const std::string& t, int64_t line) { return naiveStarts(t)[line]; }

int64_t naiveContentEnd(const std::string& t, int64_t line) {
  const auto s = naiveStarts(t);
  return line + 1 < static_cast<int64_t>(s.size()) ? s[line + 1] - 1 : len(t);
}

int64_t naiveColumn(const std::string& t, int64_t offset) {
  const int64_t o = naiveNormalize(t, offset);
  // The search starts at o - 1 so that a newline at o itself is not taken for the line's
  // beginning. At 0 that subtraction would wrap round and search the whole text, hence the
  // separate case.
  const size_t nl = o == 0 ? std::string::npos : t.rfind('\n', static_cast<size_t>(o - 1));
  return naiveRunes(t, nl == std::string::npos ? 0 : static_cast<int64_t>(nl) + 1, o);
}

int64_t naiveOffsetForLineCol(const std::string& t, int64_t line, int64_t col) {
  const auto s = naiveStarts(t);
  if (line < 0) return 0;
  if (line >= static_cast<int64_t>(s.size())) return len(t);
  int64_t p = s[line];
  const int64_t end = naiveContentEnd(t, line);
  for (; p < end && col > 0; --col) p += static_cast<int64_t>(decodedSize(std::string_view(t).substr(p, end - p)));
  return std::min(p, end);
}

// Normalizing comes first, so from inside a character the step leads to the one before it: in
// "a\xc3\xa9" offset 2 becomes 1, and the result is 0.
int64_t naivePrev(const std::string& t, int64_t offset) {
  const int64_t o = naiveNormalize(t, offset);
  if (o <= 0) return 0;
  return std::max<int64_t>(
      0, o - static_cast<int64_t>(std::max<size_t>(1, core::DecodeLastRune(std::string_view(t).substr(0, o)).size)));
}

// From inside a character this goes to that character's end, as the offset first falls back to its
// start: in "a\xc3\xa9" offset 2 becomes 1, then 3.
int64_t naiveNext(const std::string& t, int64_t offset) {
  const int64_t o = naiveNormalize(t, offset);
  if (o >= len(t)) return len(t);
  return std::min(len(t), o + static_cast<int64_t>(decodedSize(std::string_view(t).substr(o))));
}

// ---- the model ----

// The model's cursors are plain numbers; typed() gives the buffer's kind.
struct NaiveCursor {
  int64_t Offset = 0;
  int64_t Goal = 0;
  bool operator==(const NaiveCursor&) const = default;
};

std::vector<Cursor> typed(const std::vector<NaiveCursor>& cursors) {
  std::vector<Cursor> out;
  for (const NaiveCursor& c : cursors) out.push_back(Cursor{ByteOffset{c.Offset}, RuneColumn{c.Goal}});
  return out;
}

// Everything an undo step has to restore. There is one cursor from the beginning because primary
// is an index into the list and is used without a check.
struct State {
  std::string text;
  std::vector<NaiveCursor> cursors{NaiveCursor{}};
  int64_t primary = 0;
  bool operator==(const State&) const = default;
};

struct Model {
  State s;
  // Whole snapshots of the state before and after each recorded edit, the latest at the back, so
  // undo and redo need no inverse edits.
  std::vector<std::pair<State, State>> done, undone;

  // Sorts the cursors by offset and leaves one at each offset. The edits below rely on this order
  // when they shift later cursors by what earlier ones changed.
  void dedupe() {
    auto& c = s.cursors;
    if (c.size() < 2) return;
    const NaiveCursor p = c[s.primary];
    // A stable sort, so of several cursors at one offset the one that came first in the list
    // survives, with its goal.
    std::stable_sort(c.begin(), c.end(), [](auto& a, auto& b) { return a.Offset < b.Offset; });
    std::vector<NaiveCursor> out;
    for (const auto& x : c)
      if (out.empty() || out.back().Offset != x.Offset) out.push_back(x);
    c = out;
    s.primary = -1;
    for (size_t i = 0; i < c.size() && s.primary < 0; ++i)
      if (c[i] == p) s.primary = static_cast<int64_t>(i);
    // The primary may itself have been dropped as a duplicate; the survivor at its offset then
    // takes over. From offset/goal pairs 5/2, 3/0, 5/7 with primary 2, the list becomes 3/0, 5/2
    // and the primary index 1.
    for (size_t i = 0; i < c.size() && s.primary < 0; ++i)
      if (c[i].Offset == p.Offset) s.primary = static_cast<int64_t>(i);
  }
  // Must be called once the edit is complete, since the current state is stored as the step's
  // result. A new edit also ends the chance to redo what was undone.
  void record(const State& before) {
    done.push_back({before, s});
    undone.clear();
  }

  void insert(const std::string& bytes) {
    dedupe();
    // Taken after the sort and merge, so undo brings back the cursors in that form and not as they
    // stood on entry.
    const State before = s;
    // How far the insertions so far have pushed the remaining cursors. Inserting "x" in "abc" at 0
    // and 3 writes at 0 and then at 3 + 1 = 4, and leaves the cursors at 1 and 5. The clamp puts a
    // cursor beyond the text at its end.
    int64_t delta = 0;
    for (auto& c : s.cursors) {
      const int64_t pos = std::clamp<int64_t>(c.Offset + delta, 0, len(s.text));
      s.text.insert(pos, bytes);
      c.Offset = pos + len(bytes);
      c.Goal = naiveColumn(s.text, c.Offset);
      delta += len(bytes);
    }
    settle();
    // Inserting nothing still merges cursors and resets goals, but adds no step and keeps the redo
    // list.
    if (!bytes.empty()) record(before);
  }
  // After an edit every cursor is at a character boundary; those that
  // moved there onto another merge.
  void settle() {
    bool moved = false;
    for (auto& c : s.cursors) {
      const int64_t at = naiveNormalize(s.text, c.Offset);
      // A cursor already at a boundary keeps the goal its edit gave it; only one that moves gets a
      // new column.
      if (at == c.Offset) continue;
      c = NaiveCursor{at, naiveColumn(s.text, at)};
      moved = true;
    }
    if (moved) dedupe();
  }
  void del() {
    dedupe();
    const State before = s;
    int64_t delta = 0;
    // Where the preceding deletion took place. The next one decodes only from there on, so it
    // can't take a character that the earlier deletion has just joined. With "\xe2\x82X\xac" and
    // cursors at 3 and 4, X goes first, and the second cursor then removes only \xac and not the
    // whole new character.
    int64_t previous = 0;
    bool changed = false;
    for (auto& c : s.cursors) {
      const int64_t pos = c.Offset + delta;
      // Nothing lies before this cursor, so it keeps its goal and does not count as a change.
      if (pos <= 0) {
        c.Offset = 0;
        continue;
      }
      const int64_t end = std::min(pos, len(s.text));
      // The character before the cursor, as it was: from the bytes after the
      // cursor before it.
      const int64_t start = naivePrevRaw(previous < end ? previous : 0, end);
      s.text.erase(start, end - start);
      c.Offset = start;
      c.Goal = naiveColumn(s.text, start);
      delta -= end - start;
      previous = start;
      // Stays false when nothing was removed, as for a cursor past the end of an empty text, where
      // start and end are both 0; then no step is recorded.
      changed = changed || start < end;
    }
    settle();
    // settle() merges only if it moved a cursor, but deletions can bring cursors together by
    // themselves: in "abc" with cursors at 1 and 2 both end at 0.
    dedupe();
    if (changed) record(before);
  }
  int64_t naivePrevRaw(int64_t from, int64_t end) const {
    const auto d = core::DecodeLastRune(std::string_view(s.text).substr(from, end - from));
    return std::max<int64_t>(0, end - static_cast<int64_t>(std::max<size_t>(1, d.size)));
  }
  // Removes only the primary cursor's line and leaves a single cursor, at the start of the line
  // that took its place. That start is 0 or follows a newline, so it needs no settling.
  void deleteLine() {
    dedupe();
    if (s.text.empty()) return;
    const State before = s;
    const auto starts = naiveStarts(s.text);
    const int64_t line = naiveLineOf(s.text, naiveNormalize(s.text, s.cursors[s.primary].Offset));
    int64_t start = starts[line], end;
    if (line + 1 < static_cast<int64_t>(starts.size())) {
      end = starts[line + 1];
    } else {
      end = len(s.text);
      if (line > 0 && start > 0 && s.text[start - 1] == '\n') --start;
    }
    s.text.erase(start, end - start);
    const auto after = naiveStarts(s.text);
    // After the last line is deleted its number no longer exists, and the cursor goes to the new
    // last line.
    const int64_t nl = std::clamp<int64_t>(line, 0, static_cast<int64_t>(after.size()) - 1);
    s.cursors = {NaiveCursor{nl <= 0 ? 0 : after[nl], 0}};
    s.primary = 0;
    record(before);
  }
  void clear() {
    // Copied without merging, so undoing a clear restores the cursors exactly as they were, even
    // unsorted. On an empty text the cursors are still reset, but no step is recorded.
    const State before = s;
    s.cursors = {NaiveCursor{}};
    s.primary = 0;
    if (s.text.empty()) return;
    s.text.clear();
    record(before);
  }
  // Replaces the whole state, so cursor motions made since the edit are dropped as well. The step
  // moves to the other list, from which redo() takes its second half.
  bool undo() {
    if (done.empty()) return false;
    auto step = done.back();
    done.pop_back();
    s = step.first;
    undone.push_back(step);
    return true;
  }
  bool redo() {
    if (undone.empty()) return false;
    auto step = undone.back();
    undone.pop_back();
    s = step.second;
    done.push_back(step);
    return true;
  }

  void moveHoriz(int dir) {
    for (auto& c : s.cursors) {
      if (dir < 0) c.Offset = naivePrev(s.text, c.Offset);
      if (dir > 0) c.Offset = naiveNext(s.text, c.Offset);
      c.Goal = naiveColumn(s.text, c.Offset);
    }
    dedupe();
  }
  // Goal is left as it is, so a cursor passing through a short line returns to its old column:
  // with goal 5 it stands at column 2 on a two-character line and at 5 again on a longer one. A
  // cursor with no line to go to stays put.
  void moveVert(int dir) {
    const int64_t lines = static_cast<int64_t>(naiveStarts(s.text).size());
    for (auto& c : s.cursors) {
      const int64_t target = naiveLineOf(s.text, naiveNormalize(s.text, c.Offset)) + dir;
      if (target < 0 || target >= lines) continue;
      const int64_t lineLen = naiveRunes(s.text, naiveLineStart(s.text, target), naiveContentEnd(s.text, target));
      c.Offset = naiveOffsetForLineCol(s.text, target, std::min(c.Goal, lineLen));
    }
    dedupe();
  }
  // limit cuts off the bytes the decoder may see; going backwards, moveWord() passes its current
  // position so that only the character before it is read.
  core::Rune runeFrom(int64_t a, int64_t limit) const {
    return core::DecodeRune(std::string_view(s.text).substr(a, limit - a)).rune;
  }
  void moveWord(int dir) {
    for (auto& c : s.cursors) {
      int64_t p = naiveNormalize(s.text, c.Offset);
      if (dir > 0) {
        // To the right, the rest of the word and then the gap after it, ending where the next word
        // begins: in "ab, cd" from 0 to 2 and on to 4.
        for (bool word : {true, false})
          while (p < len(s.text) && isWordRune(runeFrom(p, len(s.text))) == word)
            p += static_cast<int64_t>(decodedSize(std::string_view(s.text).substr(p)));
      } else if (dir < 0) {
        // To the left the order is reversed, first the gap and then the word, ending at that
        // word's start: in "ab, cd" from 4 to 2 and on to 0.
        for (bool word : {false, true})
          while (p > 0 && isWordRune(runeFrom(naivePrev(s.text, p), p)) == word) p = naivePrev(s.text, p);
      }
      c.Offset = p;
      c.Goal = naiveColumn(s.text, p);
    }
    dedupe();
  }
  void addCursorVert(int dir) {
    const int64_t g = s.cursors[s.primary].Goal;
    const int64_t lines = static_cast<int64_t>(naiveStarts(s.text).size());
    // Fixed before the loop, which appends to the same list; otherwise the new cursors would spawn
    // further ones. Each new cursor takes the primary's goal, not that of the cursor it was made
    // from.
    const size_t n = s.cursors.size();
    for (size_t i = 0; i < n; ++i) {
      const int64_t target = naiveLineOf(s.text, naiveNormalize(s.text, s.cursors[i].Offset)) + dir;
      if (target >= 0 && target < lines) s.cursors.push_back(NaiveCursor{naiveOffsetForLineCol(s.text, target, g), g});
    }
    dedupe();
  }
};

// ---- random inputs ----

const char* const kPieces[] = {"a",
                               "Z",
                               "_",
                               "9",
                               " ",
                               "\n",
                               "\n",
                               "\t",
                               "\r",
                               ",",
                               "\xc3\xa9",
                               "\xe2\x82\xac",
                               "\xf0\x9f\x98\x80",
                               "\xff",
                               "\x80",
                               "\x92",
                               "\xe2\x82",
                               "\xc3",
                               "\xa9"};

// Pieces are joined blindly, so stray bytes can form a character across a join: "\xc3" followed by
// "\xa9" reads as one.
std::string randomText(std::mt19937& rng, int maxPieces) {
  std::string out;
  const int n = std::uniform_int_distribution<int>(0, maxPieces)(rng);
  for (int i = 0; i < n; ++i) out += kPieces[rng() % std::size(kPieces)];
  return out;
}

State stateOf(const Buffer& b) {
  std::vector<NaiveCursor> cursors;
  for (const Cursor& c : b.CM.Cursors) cursors.push_back({c.Offset.value(), c.Goal.value()});
  return State{String(b), cursors, b.CM.PrimaryIdx};
}

// Position queries at a few random offsets and lines, against the naive forms.
void checkQueries(const Buffer& b, const std::string& t, std::mt19937& rng) {
  const auto starts = naiveStarts(t);
  for (int i = 0; i < 3; ++i) {
    // One beyond either end of the text, so that clamping is compared too; lines and columns below
    // also go out of range.
    const int64_t o = std::uniform_int_distribution<int64_t>(-1, len(t) + 1)(rng);
    const int64_t no = naiveNormalize(t, o);
    ASSERT_EQ(LineCol(b, ByteOffset{o}), Pos(naiveLineOf(t, no), naiveColumn(t, o))) << "offset " << o;
    ASSERT_EQ(prevRuneStart(*b.Rope, o), naivePrev(t, o)) << "offset " << o;
    ASSERT_EQ(nextRuneEnd(*b.Rope, o), naiveNext(t, o)) << "offset " << o;
    const int64_t line = std::uniform_int_distribution<int64_t>(-1, static_cast<int64_t>(starts.size()))(rng);
    const int64_t col = std::uniform_int_distribution<int64_t>(-1, 8)(rng);
    ASSERT_EQ(OffsetForLineCol(b, LineNumber{line}, RuneColumn{col}).value(), naiveOffsetForLineCol(t, line, col))
        << line << ":" << col;
    // Only for lines that exist, as the naive side indexes starts directly.
    if (line >= 0 && line < static_cast<int64_t>(starts.size())) {
      ASSERT_EQ(LineText(b, LineNumber{line}), t.substr(starts[line], naiveContentEnd(t, line) - starts[line]));
    }
  }
}

// Applies each random operation to the buffer and the model and compares them after it. All
// choices, those of the queries included, come from one generator, so a seed replays the same
// sequence.
void runSequence(uint32_t seed, int steps, int initialPieces) {
  std::mt19937 rng(seed);
  Model m;
  m.s.text = randomText(rng, initialPieces);
  Buffer b = MakeBuffer(m.s.text);
  for (int step = 0; step < steps; ++step) {
    const int op = static_cast<int>(rng() % 14);
    const int dir = (rng() % 2) ? 1 : -1;
    std::string what;
    switch (op) {
      case 0:
      case 1: {
        const std::string t = randomText(rng, 4);
        what = "Insert " + ::testing::PrintToString(t);
        Insert(b, t);
        m.insert(t);
        break;
      }
      case 2:
      case 3:
        what = "Delete";
        Delete(b);
        m.del();
        break;
      case 4:
        what = "DeleteLine";
        DeleteLine(b);
        m.deleteLine();
        break;
      case 5:
        // Skipping the step also skips the checks, which is fine as neither side has changed.
        if (rng() % 4) continue;  // rarer: it wipes the text
        what = "Clear";
        Clear(b);
        m.clear();
        break;
      case 6:
        what = "Undo";
        // The results must agree as well: both are false when there is nothing to undo.
        ASSERT_EQ(Undo(b), m.undo());
        break;
      case 7:
        what = "Redo";
        ASSERT_EQ(Redo(b), m.redo());
        break;
      case 8:
        what = "MoveHoriz";
        MoveHoriz(b, dir);
        m.moveHoriz(dir);
        break;
      case 9:
        what = "MoveVert";
        MoveVert(b, dir);
        m.moveVert(dir);
        break;
      case 10:
        what = "MoveWordHoriz";
        MoveWordHoriz(b, dir);
        m.moveWord(dir);
        break;
      case 11: {
        // Often several in a row, as holding shift+down does.
        const int times = 1 + static_cast<int>(rng() % 2 ? rng() % 6 : 0);
        what = "AddCursorVert x" + std::to_string(times);
        for (int i = 0; i < times; ++i) {
          AddCursorVert(b, dir);
          m.addCursorVert(dir);
        }
        break;
      }
      case 12: {
        // A random, unsorted cursor set with arbitrary goals, offsets anywhere
        // (inside runes and past the end too); the next operation sorts it.
        // Sometimes hundreds, so that one edit at all of them runs over
        // many store pieces at once.
        const int n = 1 + static_cast<int>(rng() % 4 == 0 ? rng() % 400 : rng() % 5);
        std::vector<NaiveCursor> cs;
        for (int i = 0; i < n; ++i)
          cs.push_back(NaiveCursor{std::uniform_int_distribution<int64_t>(0, len(m.s.text) + 2)(rng),
                                   std::uniform_int_distribution<int64_t>(0, 6)(rng)});
        m.s.cursors = cs;
        b.CM.Cursors = typed(cs);
        b.CM.PrimaryIdx = m.s.primary = static_cast<int64_t>(rng() % cs.size());
        what = "set cursors";
        break;
      }
      default:
        what = "ClearCursors";
        ClearCursors(b);
        // The right side is copied out before the assignment replaces the list, and primary is
        // reset only after it was used as the index.
        m.s.cursors = {m.s.cursors[m.s.primary]};
        m.s.primary = 0;
        break;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what);
    ASSERT_EQ(stateOf(b).text, m.s.text);
    ASSERT_EQ(b.CM.Cursors, typed(m.s.cursors));
    ASSERT_EQ(b.CM.PrimaryIdx, m.s.primary);
    ASSERT_EQ(b.LI.Starts(), naiveStarts(m.s.text));
    ASSERT_EQ(b.History.done.size(), m.done.size());
    ASSERT_EQ(b.History.undone.size(), m.undone.size());
    // An ASSERT in a helper only leaves that helper; this wrapper ends the sequence too.
    ASSERT_NO_FATAL_FAILURE(checkQueries(b, m.s.text, rng));
  }
  // Undoing everything walks back through every recorded state to the start.
  while (!m.done.empty()) {
    // A copy, because undo() removes the entry it comes from.
    const State want = m.done.back().first;
    ASSERT_TRUE(Undo(b)) << "seed " << seed;
    m.undo();
    ASSERT_EQ(stateOf(b), want) << "seed " << seed;
    ASSERT_EQ(b.LI.Starts(), naiveStarts(want.text)) << "seed " << seed;
  }
  // The model's history is used up, so the buffer's must be as well.
  ASSERT_FALSE(Undo(b));
}

}  // namespace

// Many short sequences on small texts, where cursors often meet and the ends of the text are
// close. The environment variable sets the first seed, not the only one: 7 runs seeds 7 to 166,
// stopping at the first that fails.
TEST(Differential, RandomSequencesMatchTheStringModel) {
  uint32_t first = 1;
  if (const char* env = std::getenv("TOVRA_DIFF_SEED")) first = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
  for (uint32_t seed = first; seed < first + 160; ++seed) {
    ASSERT_NO_FATAL_FAILURE(runSequence(seed, 80, 12))
        << "seed " << seed << " (rerun with TOVRA_DIFF_SEED=" << seed << ")";
  }
}

// Texts of several store pieces, so that reads and steps cross their joins.
TEST(Differential, LargerTextsMatchTheStringModel) {
  // The same variable replaces this start too, so a seed given for one test also shifts the other.
  // It replays a failure only in the test that reported it, as the step count and text size
  // differ.
  uint32_t first = 1000;
  if (const char* env = std::getenv("TOVRA_DIFF_SEED")) first = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
  for (uint32_t seed = first; seed < first + 4; ++seed) {
    ASSERT_NO_FATAL_FAILURE(runSequence(seed, 120, 16000))
        << "seed " << seed << " (rerun with TOVRA_DIFF_SEED=" << seed << ")";
  }
}
