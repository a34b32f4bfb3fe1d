// Each counted operation against the same number of single calls, on random
// texts with random cursors (several on one line too, goals apart from their
// columns): the texts, the cursors and the whole histories must be equal.
#include "buffer/repeat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "buffer/buffer.hpp"
#include "buffer/marked_text.hpp"
#include "support/seeds.hpp"

using namespace tovra::buffer;
using tovra::buffer::testing::MakeBuffer;
using tovra::core::ByteOffset;
using tovra::core::RuneColumn;

namespace {

// counted(b, n) has to leave a buffer exactly as n calls of single(b) do, and the test below
// compares the two results. The name is there only for the trace of a failure.
struct Op {
  const char* name;
  std::function<void(Buffer&, int64_t)> counted;
  std::function<void(Buffer&)> single;
};

// Each lambda captures d or text by value because it outlives the loop that made it. The text
// pointers stay valid, since they point to string literals.
std::vector<Op> ops() {
  std::vector<Op> out;
  for (int64_t d : {-1, +1}) {
    out.push_back(
        {"MoveHoriz", [d](Buffer& b, int64_t n) { MoveHorizTimes(b, d, n); }, [d](Buffer& b) { MoveHoriz(b, d); }});
    out.push_back(
        {"MoveVert", [d](Buffer& b, int64_t n) { MoveVertTimes(b, d, n); }, [d](Buffer& b) { MoveVert(b, d); }});
    out.push_back({"MoveWordHoriz", [d](Buffer& b, int64_t n) { MoveWordHorizTimes(b, d, n); },
                   [d](Buffer& b) { MoveWordHoriz(b, d); }});
    out.push_back({"AddCursorVert", [d](Buffer& b, int64_t n) { AddCursorVertTimes(b, d, n); },
                   [d](Buffer& b) { AddCursorVert(b, d); }});
  }
  // These differ in bytes per character: "é" is two bytes and one character, "x\ny" splits the
  // line at each insertion, and "\x80" is a lone UTF-8 continuation byte.
  for (const char* text : {" ", "\t", "ab", "é", "x\ny", "\x80"}) {
    out.push_back(
        {"Insert", [text](Buffer& b, int64_t n) { InsertTimes(b, text, n); }, [text](Buffer& b) { Insert(b, text); }});
  }
  out.push_back({"DeleteLine", DeleteLineTimes, DeleteLine});
  // randomState makes at most four Insert calls, while the count goes up to 30, so larger counts
  // also cover undoing and redoing with nothing left.
  out.push_back({"Undo", [](Buffer& b, int64_t n) { UndoTimes(b, n); }, [](Buffer& b) { Undo(b); }});
  out.push_back({"Redo", [](Buffer& b, int64_t n) { RedoTimes(b, n); }, [](Buffer& b) { Redo(b); }});
  return out;
}

std::string randomText(std::mt19937& rng) {
  // "\xff" and "\xc3" are not valid UTF-8 alone, yet "\x80" inserted right after "\xc3" completes
  // a two-byte character. The newline is listed twice to be drawn twice as often. The upper bound
  // 11 below is the last index and must change with the list.
  const char* pieces[] = {"a", "bc", " ", "word", "\n", "\n", "\t", "é", "😀", "\xff", "\xc3", "_x1"};
  std::string text;
  const int n = std::uniform_int_distribution<int>(0, 40)(rng);
  for (int i = 0; i < n; ++i) text += pieces[std::uniform_int_distribution<int>(0, 11)(rng)];
  return text;
}

// Cursors at random offsets (sorted, unique), goals at random, some history.
void randomState(Buffer& b, std::mt19937& rng) {
  // Offsets count bytes and include len itself, so a cursor may stand at the end of the text or
  // inside a multi-byte character.
  const int64_t len = Len(b);
  std::vector<int64_t> offsets;
  const int k = std::uniform_int_distribution<int>(1, 5)(rng);
  for (int i = 0; i < k; ++i) offsets.push_back(std::uniform_int_distribution<int64_t>(0, len)(rng));
  // unique drops only neighbouring duplicates, so the sort must come first. Five draws may leave
  // fewer cursors, but at least one.
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  b.CM.Cursors.clear();
  for (int64_t o : offsets) {
    const bool keepColumn = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
    b.CM.Cursors.push_back(Cursor{ByteOffset{o}, keepColumn
                                                     ? columnAt(b, ByteOffset{o})
                                                     : RuneColumn{std::uniform_int_distribution<int64_t>(0, 12)(rng)}});
  }
  b.CM.PrimaryIdx = std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(b.CM.Cursors.size()) - 1)(rng);
  // A few steps to undo and redo.
  for (int i = std::uniform_int_distribution<int>(0, 4)(rng); i > 0; --i) Insert(b, "s");
  // Undone steps give Redo something to work on; there may be more undos than insertions.
  for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) Undo(b);
}

// A failed ASSERT returns from this function only, so callers carry on after it. Here it is the
// last call of each seed's run.
void expectSame(const Buffer& a, const Buffer& b) {
  ASSERT_EQ(String(a), String(b));
  // The line index is compared apart from the text, as it could be stale while the text is right.
  ASSERT_EQ(a.LI.Starts(), b.LI.Starts());
  ASSERT_EQ(a.CM.Cursors, b.CM.Cursors);
  ASSERT_EQ(a.CM.PrimaryIdx, b.CM.PrimaryIdx);
  for (auto list : {&UndoStack::done, &UndoStack::undone}) {
    const auto& x = a.History.*list;
    const auto& y = b.History.*list;
    // The sizes must agree before the loop, which indexes y by the length of x.
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_EQ(x[i].Edits, y[i].Edits) << "step " << i;
      ASSERT_EQ(x[i].CursorsBefore, y[i].CursorsBefore) << "step " << i;
      ASSERT_EQ(x[i].PrimaryBefore, y[i].PrimaryBefore) << "step " << i;
      ASSERT_EQ(x[i].CursorsAfter, y[i].CursorsAfter) << "step " << i;
      ASSERT_EQ(x[i].PrimaryAfter, y[i].PrimaryAfter) << "step " << i;
    }
  }
}

TEST(RepeatedOperations, EqualThatManySingleCalls) {
  const std::vector<Op> all = ops();
  tovra::testing::ForSeeds("TOVRA_REPEAT_SEED", 400, std::chrono::milliseconds::max(), [&](uint32_t seed) {
    std::mt19937 rng(seed);
    const std::string text = randomText(rng);
    const Op& op =
        all[static_cast<size_t>(std::uniform_int_distribution<int>(0, static_cast<int>(all.size()) - 1)(rng))];
    // Zero is included: the counted form must then change nothing, history included.
    const int64_t times = std::uniform_int_distribution<int64_t>(0, 30)(rng);
    SCOPED_TRACE(::testing::Message() << op.name << " x" << times << " on '" << text << "'");
    Buffer counted = MakeBuffer(text);
    std::mt19937 stateRng(seed);
    randomState(counted, stateRng);
    Buffer single = MakeBuffer(text);
    // Reseeding replays the same draws, so both buffers start with equal cursors, goals and
    // history. Without it the second would start from another state.
    stateRng.seed(seed);
    randomState(single, stateRng);

    op.counted(counted, times);
    for (int64_t i = 0; i < times; ++i) op.single(single);
    expectSame(counted, single);
  });
}

// A count of 2^62 could not be looped through, so each operation has to stop once nothing more can
// change. Down from offset 0 ends at 6, the start of "ef", and right from there ends at 8, the
// length.
TEST(RepeatedOperations, HugeCountsEndAtTheEdges) {
  Buffer b = MakeBuffer("ab\ncd\nef");
  MoveVertTimes(b, +1, int64_t{1} << 62);
  EXPECT_EQ(b.CM.Primary().Offset.value(), 6);
  MoveHorizTimes(b, +1, int64_t{1} << 62);
  EXPECT_EQ(b.CM.Primary().Offset.value(), 8);
  MoveWordHorizTimes(b, -1, int64_t{1} << 62);
  EXPECT_EQ(b.CM.Primary().Offset.value(), 0);
  DeleteLineTimes(b, int64_t{1} << 62);
  EXPECT_EQ(String(b), "");
  // Three lines were deleted, one history step each, whatever the count asked for. UndoTimes
  // returns the steps it really undid, again 3.
  EXPECT_EQ(b.History.done.size(), 3u);
  EXPECT_EQ(UndoTimes(b, int64_t{1} << 62), 3);
  EXPECT_EQ(String(b), "ab\ncd\nef");
}

}  // namespace
