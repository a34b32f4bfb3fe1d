#include "buffer/lineindex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "buffer/rope.hpp"

namespace tovra::buffer {
namespace {

using Starts = std::vector<int64_t>;

LineIndex indexOf(const std::string& text) {
  Rope r(text);
  return NewLineIndexFromRope(&r);
}

// A text and its index, edited together as the buffer edits them: the store
// first, then the index told of the change. With `own` the index has no
// store and keeps its own copy of the text.
struct Indexed {
  Rope rope;
  LineIndex li;
  bool own;

  Indexed(const std::string& text, bool ownText) : rope(text), own(ownText) {
    if (own)
      li.InsertAt(0, text);
    else
      li.Rebuild(&rope);
  }
  void insertAt(int64_t pos, const std::string& data) {
    if (!own) rope.Insert(pos, data);
    li.InsertAt(pos, data);
  }
  void removeAt(int64_t start, int64_t end) {
    if (!own) rope.Remove(start, end);
    li.RemoveAt(start, end);
  }
};

constexpr bool kBothForms[] = {false, true};

// The plain list form: the reference the tree must agree with.
struct NaiveIndex {
  Starts starts{0};

  size_t firstAbove(int64_t offset) const {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
  }
  int64_t lineFor(int64_t offset) const {
    size_t i = firstAbove(offset);
    return i == 0 ? 0 : static_cast<int64_t>(i) - 1;
  }
  int64_t offsetFor(int64_t line) const {
    return starts[static_cast<size_t>(std::clamp<int64_t>(line, 0, static_cast<int64_t>(starts.size()) - 1))];
  }
  void insertAt(int64_t pos, const std::string& data) {
    if (data.empty()) return;
    size_t low = firstAbove(pos);
    Starts out(starts.begin(), starts.begin() + static_cast<ptrdiff_t>(low));
    for (size_t j = 0; j < data.size(); ++j)
      if (data[j] == '\n') out.push_back(pos + static_cast<int64_t>(j) + 1);
    for (size_t i = low; i < starts.size(); ++i) out.push_back(starts[i] + static_cast<int64_t>(data.size()));
    starts = out;
  }
  void removeAt(int64_t start, int64_t end) {
    if (end <= start) return;
    size_t low = firstAbove(start), high = firstAbove(end);
    Starts out(starts.begin(), starts.begin() + static_cast<ptrdiff_t>(low));
    for (size_t i = high; i < starts.size(); ++i) out.push_back(starts[i] - (end - start));
    starts = out;
  }
};

TEST(LineIndexTest, NewIndexHasOneLine) {
  LineIndex li;
  EXPECT_EQ(li.Count(), 1);
  EXPECT_EQ(li.Starts(), Starts{0});
  EXPECT_EQ(NewLineIndexFromRope(nullptr).Starts(), Starts{0});
  EXPECT_EQ(indexOf("").Starts(), Starts{0});
  EXPECT_EQ(indexOf("abc\n").Starts(), (Starts{0, 4}));
  EXPECT_EQ(indexOf("a\r\nb").Starts(), (Starts{0, 3}));
  EXPECT_EQ(indexOf("\n\n").Starts(), (Starts{0, 1, 2}));
}

TEST(LineIndexTest, EditExamples) {
  struct Case {
    std::string text;
    bool insert;
    int64_t a, b;  // insert: a = pos; remove: [a, b)
    std::string data;
    Starts want;
  };
  const std::vector<Case> cases = {
      {"abc\n", true, 4, 0, "x\ny", {0, 4, 6}},
      {"abc\n", true, 0, 0, "\n", {0, 1, 5}},
      {"abc\n", true, 2, 0, "", {0, 4}},
      {"abc\n", true, 4, 0, "zz", {0, 4}},  // joins the line that starts there
      {"abc\ndef", false, 3, 4, "", {0}},
      {"abc\ndef", false, 4, 5, "", {0, 4}},
      {"abc\ndef", false, 2, 4, "", {0}},
      {"abc\ndef", false, 3, 3, "", {0, 4}},
      {"abc\ndef", false, 5, 2, "", {0, 4}},
      {"a\nb\nc\nd", false, 1, 5, "", {0, 2}},
      {"a\nb\nc\nd", false, 0, 7, "", {0}},
  };
  for (bool own : kBothForms) {
    for (const auto& c : cases) {
      Indexed t(c.text, own);
      if (c.insert)
        t.insertAt(c.a, c.data);
      else
        t.removeAt(c.a, c.b);
      EXPECT_EQ(t.li.Starts(), c.want) << c.text << (c.insert ? " insert at " : " remove from ") << c.a
                                       << (own ? " (own text)" : "");
    }
  }
}

TEST(LineIndexTest, LookupsClamp) {
  LineIndex li = indexOf("abc\n");
  EXPECT_EQ(li.LineForOffset(-5), 0);
  EXPECT_EQ(li.LineForOffset(0), 0);
  EXPECT_EQ(li.LineForOffset(3), 0);
  EXPECT_EQ(li.LineForOffset(4), 1);
  EXPECT_EQ(li.LineForOffset(400), 1);
  EXPECT_EQ(li.OffsetForLine(-1), 0);
  EXPECT_EQ(li.OffsetForLine(1), 4);
  EXPECT_EQ(li.OffsetForLine(9), 4);
}

TEST(LineIndexTest, NegativePositionsKeepTheFirstStart) {
  for (bool own : kBothForms) {
    Indexed t("ab\ncd", own);
    t.insertAt(-3, "\n");
    EXPECT_EQ(t.li.Starts(), (Starts{0, 1, 4}));
    t.removeAt(-10, 1);
    EXPECT_EQ(t.li.Starts(), (Starts{0, 3}));
  }
}

// The index follows its store: a store replaced wholesale is seen after
// Rebuild, and an index keeps the text it answers for alive.
TEST(LineIndexTest, FollowsItsStore) {
  auto store = std::make_unique<Rope>("a\nb");
  LineIndex li = NewLineIndexFromRope(store.get());
  store->Insert(0, "\n\n");
  EXPECT_EQ(li.Starts(), (Starts{0, 1, 2, 4}));
  store.reset();
  EXPECT_EQ(li.Count(), 4);
  Rope other("x\n");
  li.Rebuild(&other);
  EXPECT_EQ(li.Starts(), (Starts{0, 2}));
  li.Rebuild(nullptr);
  EXPECT_EQ(li.Starts(), Starts{0});
}

// Counted from a known line, near or far, and searched back from an offset,
// the answers are those of the lookups from the start: over many pieces,
// empty lines, a line longer than the search reaches and offsets past the
// ends.
TEST(LineIndexTest, LookupsNearAKnownPlaceAnswerAsFromTheStart) {
  std::string text;
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    const int kind = static_cast<int>(rng() % 20);
    text += std::string(kind == 0 ? 9000 : kind < 4 ? 0 : rng() % 90, static_cast<char>('a' + i % 26)) + "\n";
  }
  const LineIndex li = indexOf(text);
  const auto length = static_cast<int64_t>(text.size());
  const auto offsetIn = [&] { return static_cast<int64_t>(rng() % static_cast<uint32_t>(length + 20)) - 10; };
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t known = offsetIn();
    // Mostly near the known place, sometimes anywhere.
    const int64_t offset = trial % 4 == 0 ? offsetIn() : known + static_cast<int64_t>(rng() % 12000) - 6000;
    const int64_t line = li.LineForOffset(offset);
    EXPECT_EQ(li.LineForOffsetNear(offset, known, li.LineForOffset(known)), line) << offset << " from " << known;
    const int64_t within = std::clamp<int64_t>(offset, 0, length);
    EXPECT_EQ(li.LineStartNear(within, line), li.OffsetForLine(line)) << within;
  }
}

TEST(LineIndexTest, RebuildReadsEveryPiece) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += std::string(static_cast<size_t>(i % 13), 'x') + "\n";
  NaiveIndex naive;
  naive.insertAt(0, text);
  LineIndex li = indexOf(text);
  EXPECT_EQ(li.Starts(), naive.starts);
  Rope empty;
  li.Rebuild(&empty);
  EXPECT_EQ(li.Starts(), Starts{0});
}

// Random InsertAt and RemoveAt, small and large (many lines at once), against
// the plain list form.
TEST(LineIndexTest, RandomEditsMatchList) {
  for (uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    // The last seed has long lines, spanning several leaves of the store; the
    // middle one runs on an index with a text of its own.
    int64_t lineOdds = seed == 13 ? 400 : 4;
    auto randomText = [&](int64_t len) {
      std::string s;
      for (int64_t i = 0; i < len; ++i) s += pick(1, lineOdds) == 1 ? '\n' : 'x';
      return s;
    };
    NaiveIndex naive;
    std::string start = randomText(20000);
    naive.insertAt(0, start);
    Indexed t(start, seed == 12);
    LineIndex& li = t.li;
    int64_t length = static_cast<int64_t>(start.size());
    for (int step = 0; step < 1500; ++step) {
      int64_t pos = pick(0, length);
      int kind = static_cast<int>(pick(0, 9));
      if (kind < 5) {
        std::string data = randomText(kind == 4 ? pick(0, 5000) : pick(0, 4));
        t.insertAt(pos, data);
        naive.insertAt(pos, data);
        length += static_cast<int64_t>(data.size());
      } else {
        int64_t to = std::min(length, pos + (kind == 9 ? pick(0, 8000) : pick(-1, 6)));
        t.removeAt(pos, to);
        naive.removeAt(pos, to);
        length -= std::max<int64_t>(0, to - pos);
      }
      ASSERT_EQ(li.Count(), static_cast<int64_t>(naive.starts.size())) << "step " << step;
      for (int probe = 0; probe < 4; ++probe) {
        int64_t off = pick(-2, naive.starts.back() + 3);
        ASSERT_EQ(li.LineForOffset(off), naive.lineFor(off)) << "step " << step << " offset " << off;
        int64_t line = pick(-1, li.Count());
        ASSERT_EQ(li.OffsetForLine(line), naive.offsetFor(line)) << "step " << step << " line " << line;
      }
      if (step % 25 == 0) {
        ASSERT_EQ(li.Starts(), naive.starts) << "step " << step;
      }
    }
    ASSERT_EQ(li.Starts(), naive.starts);
  }
}

TEST(LineIndexTest, MovedFromIndexHasOneLine) {
  LineIndex a = indexOf("a\nb\n");
  LineIndex b(std::move(a));
  EXPECT_EQ(b.Count(), 3);
  EXPECT_EQ(a.Starts(), Starts{0});  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace tovra::buffer

namespace tovra::buffer {
namespace {

TEST(LineIndexTest, LoadTextBuildsStoreAndIndexTogether) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line \xC3\xA9 " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  NaiveIndex naive;
  naive.insertAt(0, text);
  LoadedText loaded = LoadText(std::string(text));
  EXPECT_EQ(loaded.rope.String(), text);
  EXPECT_EQ(loaded.index.Starts(), naive.starts);
  // The adopted bytes are copied out on the first change, never written.
  loaded.rope.Insert(10, "\n");
  naive.insertAt(10, "\n");
  text.insert(text.begin() + 10, '\n');
  EXPECT_EQ(loaded.rope.String(), text);
  EXPECT_EQ(loaded.index.Starts(), naive.starts);
  EXPECT_EQ(LoadText(std::string()).index.Starts(), Starts{0});
}

}  // namespace
}  // namespace tovra::buffer
