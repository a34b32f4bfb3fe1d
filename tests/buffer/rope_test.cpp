#include "buffer/rope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "buffer/rope_text.hpp"
#include "core/utf8.hpp"

namespace tovra::buffer {
namespace {

std::vector<std::string_view> chunksOf(const Rope& r) {
  std::vector<std::string_view> out;
  r.ForEachChunk(0, r.Len(), [&](std::string_view c) {
    out.push_back(c);
    return true;
  });
  return out;
}

// Offsets where the stored pieces meet.
std::vector<int64_t> boundariesOf(const Rope& r) {
  std::vector<int64_t> out;
  int64_t at = 0;
  for (auto c : chunksOf(r)) out.push_back(at += static_cast<int64_t>(c.size()));
  if (!out.empty()) out.pop_back();
  return out;
}

int64_t naiveOffsetAfterRunes(const std::string& s, int64_t from, int64_t runes, int64_t limit) {
  std::string_view v(s.data(), static_cast<size_t>(limit));
  while (from < limit && runes-- > 0) from += static_cast<int64_t>(core::DecodeRune(v.substr(from)).size);
  return from;
}

int64_t naiveRunes(const std::string& s, int64_t a, int64_t b) {
  return a >= b ? 0 : static_cast<int64_t>(core::CountRunes(std::string_view(s).substr(a, b - a)));
}

int64_t naiveNewlines(const std::string& s, int64_t a, int64_t b) {
  return a >= b ? 0 : std::count(s.begin() + a, s.begin() + b, '\n');
}

// Every piece boundary must be a rune start of the whole text.
void expectBoundariesAtRuneStarts(const Rope& r, const std::string& s) {
  std::vector<bool> runeStart(s.size() + 1, false);
  for (size_t i = 0; i <= s.size(); i += std::max<size_t>(1, core::DecodeRune(std::string_view(s).substr(i)).size)) {
    runeStart[i] = true;
    if (i == s.size()) break;
  }
  for (int64_t b : boundariesOf(r)) ASSERT_TRUE(runeStart[b]) << "piece boundary inside a sequence at " << b;
}

TEST(RopeTest, BasicOperations) {
  Rope empty;
  EXPECT_EQ(empty.Len(), 0);
  EXPECT_EQ(empty.String(), "");
  EXPECT_EQ(Rope("").Len(), 0);

  Rope r("hello world");
  EXPECT_EQ(r.Len(), 11);
  EXPECT_EQ(r.Read(6, 11), "world");
  EXPECT_EQ(r.Read(5, 5), "");
  EXPECT_EQ(r.Read(7, 3), "");
  EXPECT_EQ(r.ByteAt(4), 'o');
  r.Insert(5, ",");
  r.Insert(r.Len(), "!");
  r.Insert(0, ">");
  EXPECT_EQ(r.String(), ">hello, world!");
  r.Remove(1, 8);
  EXPECT_EQ(r.String(), ">world!");
  r.Remove(3, 3);
  EXPECT_EQ(r.String(), ">world!");

  std::string copy = "abc";
  Rope owned(copy);
  copy[0] = 'X';
  owned.Insert(1, copy);
  copy.clear();
  EXPECT_EQ(owned.String(), "aXbcbc");
}

TEST(RopeTest, CountsTable) {
  struct Case {
    std::string text;
    int64_t start, end, newlines, runes;
  };
  const std::vector<Case> cases = {
      {"", 0, 0, 0, 0},
      {"a\nb\n", 0, 4, 2, 4},
      {"h\xC3\xA9llo", 0, 6, 0, 5},
      {"h\xC3\xA9llo", 2, 6, 0, 4},  // starts on a continuation byte: one rune of its own
      {"h\xC3\xA9llo", 0, 2, 0, 2},  // cuts the sequence: its first byte alone
      {"a\xFF", 0, 2, 0, 2},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", 0, 7, 0, 2},
      {"\xED\xA0\x80", 0, 3, 0, 3},      // surrogate: three invalid bytes
      {"\xC0\xAF", 0, 2, 0, 2},          // overlong
      {"\xF4\x90\x80\x80", 0, 4, 0, 4},  // above U+10FFFF
      {"ab\r\ncd", 1, 5, 1, 4},
  };
  for (const auto& c : cases) {
    Rope r(c.text);
    EXPECT_EQ(r.NewlineCount(c.start, c.end), c.newlines) << c.text;
    EXPECT_EQ(r.RuneCount(c.start, c.end), c.runes) << c.text;
  }
}

TEST(RopeTest, OffsetAfterRunesTable) {
  struct Case {
    std::string text;
    int64_t from, runes, limit, want;
  };
  const std::vector<Case> cases = {
      {"abc", 0, 2, 3, 2},           {"abc", 0, 9, 3, 3},
      {"abc", 1, 0, 3, 1},           {"h\xC3\xA9llo", 0, 2, 6, 3},
      {"h\xC3\xA9llo", 2, 1, 6, 3},   // a stray continuation byte steps as one
      {"x\xE2\x82\xAC", 0, 2, 3, 2},  // the limit cuts the sequence: its bytes step one by one
      {"x\xE2\x82\xAC", 1, 1, 3, 2}, {"\xF0\x9F\x98\x80z", 0, 1, 5, 4},
  };
  for (const auto& c : cases) {
    Rope r(c.text);
    EXPECT_EQ(r.OffsetAfterRunes(c.from, c.runes, c.limit), c.want) << c.text << " from " << c.from;
  }
}

TEST(RopeTest, MovedFromRopeIsEmptyAndUsable) {
  Rope a("some text");
  Rope b(std::move(a));
  EXPECT_EQ(b.String(), "some text");
  EXPECT_EQ(a.Len(), 0);  // NOLINT(bugprone-use-after-move)
  a.Insert(0, "again");
  EXPECT_EQ(a.String(), "again");
  a = std::move(b);
  EXPECT_EQ(a.String(), "some text");
}

TEST(RopeTest, LargeTextSplitsAtRuneStarts) {
  // Three-byte runes laid so that plain 4 KiB cuts would land inside them.
  std::string text;
  for (int i = 0; i < 60000; ++i) text += i % 7 == 0 ? "\n" : "\xE2\x82\xAC";
  Rope r(text);
  EXPECT_GT(boundariesOf(r).size(), 5u);
  EXPECT_EQ(r.String(), text);
  expectBoundariesAtRuneStarts(r, text);
  EXPECT_EQ(r.RuneCount(0, r.Len()), 60000);
  EXPECT_EQ(r.NewlineCount(0, r.Len()), naiveNewlines(text, 0, static_cast<int64_t>(text.size())));
  // Editing inside a stored piece cuts it again, at rune starts too.
  r.Insert(50001, "\xF0\x9F\x98\x80");
  text.insert(50001, "\xF0\x9F\x98\x80");
  r.Remove(90001, 90004);
  text.erase(90001, 3);
  EXPECT_EQ(r.String(), text);
  expectBoundariesAtRuneStarts(r, text);
  EXPECT_EQ(r.RuneCount(0, r.Len()), naiveRunes(text, 0, static_cast<int64_t>(text.size())));
}

TEST(RopeTest, ChunksBackwardMirrorForward) {
  std::string text(40000, 'x');
  for (size_t i = 0; i < text.size(); i += 37) text[i] = static_cast<char>('a' + i % 26);
  Rope r(text);
  std::string back;
  std::vector<std::string_view> pieces;
  r.ForEachChunkBackward(100, 25000, [&](std::string_view c) {
    pieces.push_back(c);
    return true;
  });
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) back.append(*it);
  EXPECT_EQ(back, text.substr(100, 24900));
  int visits = 0;
  r.ForEachChunk(0, r.Len(), [&](std::string_view) { return ++visits < 2; });
  EXPECT_EQ(visits, 2);
}

// Random edits against a plain string, biased towards piece boundaries and
// towards bytes that make and break multi-byte sequences there.
TEST(RopeTest, RandomEditsMatchString) {
  const std::vector<std::string> snippets = {
      "a",    "\n",       "xyz",  "\xC3\xA9",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2", "\x82",
      "\xAC", "\xF0\x9F", "\xFF", "\xED\xA0\x80", "\xC0\xAF",     "line\nline\n",     "\r\n"};
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    std::string model;
    for (int i = 0; i < 3000; ++i) model += snippets[pick(0, static_cast<int64_t>(snippets.size()) - 1)];
    Rope rope(model);
    for (int step = 0; step < 500; ++step) {
      auto bounds = boundariesOf(rope);
      int64_t len = static_cast<int64_t>(model.size());
      int64_t at = pick(0, len);
      if (!bounds.empty() && pick(0, 2) > 0)
        at = std::clamp<int64_t>(bounds[pick(0, bounds.size() - 1)] + pick(-3, 3), 0, len);
      int kind = static_cast<int>(pick(0, 9));
      if (kind < 5) {
        std::string ins;
        int parts = kind == 4 ? static_cast<int>(pick(100, 3000)) : static_cast<int>(pick(1, 3));
        for (int k = 0; k < parts; ++k) ins += snippets[pick(0, static_cast<int64_t>(snippets.size()) - 1)];
        rope.Insert(at, ins);
        model.insert(static_cast<size_t>(at), ins);
      } else {
        int64_t n = kind == 9 ? pick(0, 12000) : pick(0, 6);
        int64_t end = std::min(len, at + n);
        rope.Remove(at, end);
        model.erase(static_cast<size_t>(at), static_cast<size_t>(end - at));
      }
      len = static_cast<int64_t>(model.size());
      ASSERT_EQ(rope.Len(), len) << "step " << step;
      int64_t a = pick(0, len), b = std::min(len, a + pick(0, 9000));
      ASSERT_EQ(rope.Read(a, b), model.substr(a, b - a)) << "step " << step;
      ASSERT_EQ(rope.RuneCount(a, b), naiveRunes(model, a, b)) << "step " << step;
      ASSERT_EQ(rope.NewlineCount(a, b), naiveNewlines(model, a, b)) << "step " << step;
      int64_t runes = pick(0, 2) == 0 ? pick(0, 20) : pick(0, 10000);
      ASSERT_EQ(rope.OffsetAfterRunes(a, runes, b), naiveOffsetAfterRunes(model, a, runes, b)) << "step " << step;
      if (len > 0) {
        int64_t at2 = pick(0, len - 1);
        ASSERT_EQ(rope.ByteAt(at2), static_cast<unsigned char>(model[at2]));
      }
      if (step % 50 == 0) {
        ASSERT_EQ(rope.String(), model) << "step " << step;
        ASSERT_EQ(rope.RuneCount(0, len), naiveRunes(model, 0, len));
        expectBoundariesAtRuneStarts(rope, model);
      }
    }
    ASSERT_EQ(rope.String(), model);
    expectBoundariesAtRuneStarts(rope, model);
  }
}

// Typing at a cursor, with a backspace now and then, as the editor does
// it: the store looks up the piece it typed into last without going down
// the tree, and counts ASCII typed between ASCII bytes without decoding.
// Every read around the cursor, at piece ends too, matches the string.
TEST(RopeTest, TypingAtACursorMatchesString) {
  const std::vector<std::string> keys = {"a", "b", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\x82", "\xE2", "\xFF", "xy"};
  const std::vector<std::string> snippets = {"text ", "\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x80", "\xE2\x82"};
  std::mt19937 rng(3);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  std::string model;
  while (model.size() < (size_t{96} << 10)) model += snippets[pick(0, static_cast<int64_t>(snippets.size()) - 1)];
  Rope rope(model);
  for (int round = 0; round < 40; ++round) {
    const std::vector<int64_t> bounds = boundariesOf(rope);
    int64_t len = static_cast<int64_t>(model.size());
    int64_t cursor = std::clamp<int64_t>(bounds[pick(0, bounds.size() - 1)] + pick(-2, 2), 0, len);
    if (round % 4 == 0) cursor = round % 8 == 0 ? 0 : len;
    for (int key = 0; key < 60; ++key) {
      SCOPED_TRACE("round " + std::to_string(round) + " key " + std::to_string(key));
      if (pick(0, 9) == 0 && cursor > 0) {
        rope.Remove(cursor - 1, cursor);
        model.erase(static_cast<size_t>(cursor - 1), 1);
        --cursor;
      } else {
        const std::string& k = keys[pick(0, static_cast<int64_t>(keys.size()) - 1)];
        rope.Insert(cursor, k);
        model.insert(static_cast<size_t>(cursor), k);
        cursor += static_cast<int64_t>(k.size());
      }
      len = static_cast<int64_t>(model.size());
      const std::string_view piece = rope.PieceBefore(cursor);
      ASSERT_EQ(cursor == 0, piece.empty());
      ASSERT_TRUE(std::string_view(model).substr(0, cursor).ends_with(piece));
      if (cursor > 0) {
        ASSERT_EQ(rope.ByteAt(cursor - 1), static_cast<unsigned char>(model[cursor - 1]));
      }
      if (cursor < len) {
        ASSERT_EQ(rope.ByteAt(cursor), static_cast<unsigned char>(model[cursor]));
      }
      const int64_t a = std::max<int64_t>(0, cursor - pick(0, 300)), b = std::min(len, cursor + pick(0, 300));
      ASSERT_EQ(rope.Read(a, b), model.substr(a, b - a));
      ASSERT_EQ(rope.RuneCount(a, b), naiveRunes(model, a, b));
      ASSERT_EQ(rope.NewlineCount(0, cursor), naiveNewlines(model, 0, cursor));
      ASSERT_EQ(rope.NewlineCount(cursor, len), naiveNewlines(model, cursor, len));
      ASSERT_EQ(rope.OffsetAfterRunes(a, 5, b), naiveOffsetAfterRunes(model, a, 5, b));
    }
    ASSERT_EQ(rope.RuneCount(0, len), naiveRunes(model, 0, len));
    ASSERT_EQ(rope.Newlines(), naiveNewlines(model, 0, len));
    expectBoundariesAtRuneStarts(rope, model);
  }
  ASSERT_EQ(rope.String(), model);
}

TEST(RopeTest, AdoptShowsEveryPieceInOrder) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "\xF0\x9F\x98\x80 ab\n";
  std::string seen;
  int pieces = 0;
  Rope r = Rope::Adopt(std::string(text), [&](std::string_view piece) {
    seen.append(piece);
    ++pieces;
  });
  EXPECT_EQ(seen, text);
  EXPECT_EQ(pieces, static_cast<int>(chunksOf(r).size()));
  EXPECT_EQ(r.String(), text);
  expectBoundariesAtRuneStarts(r, text);
  EXPECT_EQ(Rope::Adopt(std::string()).Len(), 0);
}

// Counts made piece by piece while a text is read, in any order and with
// seams anywhere (inside sequences, inside lines), give the same store as
// counting the whole text once; counts made for a text of another size are
// not used.
TEST(RopeTest, LoaderCountsGiveTheSameStore) {
  std::string text;
  for (int i = 0; i < 12000; ++i) text += i % 7 ? "\xE2\x82\xAC a\n" : "\xF0\x9F\x98\x80\xFF";
  std::mt19937 rng(5);
  auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
  auto expectSame = [&](const Rope& r) {
    ASSERT_EQ(r.String(), text);
    expectBoundariesAtRuneStarts(r, text);
    for (int probe = 0; probe < 40; ++probe) {
      int64_t a = static_cast<int64_t>(pick(0, text.size())), b = static_cast<int64_t>(pick(0, text.size()));
      if (a > b) std::swap(a, b);
      ASSERT_EQ(r.NewlineCount(a, b), std::count(text.begin() + a, text.begin() + b, '\n'));
      ASSERT_EQ(r.RuneCount(a, b), static_cast<int64_t>(core::CountRunes(std::string_view(text).substr(
                                       static_cast<size_t>(a), static_cast<size_t>(b - a)))));
    }
  };
  for (int round = 0; round < 4; ++round) {
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t at = 0; at < text.size();) {
      size_t len = std::min(text.size() - at, pick(1, round == 0 ? 20000 : 60000));
      ranges.emplace_back(at, len);
      at += len;
    }
    std::shuffle(ranges.begin(), ranges.end(), rng);
    RopeLoader loader;
    const size_t size = round == 3 ? text.size() + 1 : text.size();
    for (auto [at, len] : ranges) loader.Read(size, at, std::string_view(text).substr(at, len));
    expectSame(Rope::Adopt(std::string(text), loader));
  }
}

// A large text copied in (on several threads) gives the same store as the
// same text taken over: the same pieces with the same counts.
TEST(RopeTest, LargeCopiedTextIsTheSameStoreAsTheAdoptedOne) {
  std::string text;
  for (int i = 0; text.size() < (size_t{33} << 20) + 3; ++i)
    text += i % 5 ? "\xE2\x82\xAC abc\n" : "\xF0\x9F\x98\x80\xFF\xC3";
  const Rope copied(text);
  const Rope adopted = Rope::Adopt(std::string(text));
  ASSERT_EQ(copied.String(), text);
  const auto copiedPieces = chunksOf(copied), adoptedPieces = chunksOf(adopted);
  ASSERT_EQ(copiedPieces.size(), adoptedPieces.size());
  int64_t at = 0;
  for (std::size_t i = 0; i < copiedPieces.size(); ++i) {
    const auto end = at + static_cast<int64_t>(copiedPieces[i].size());
    ASSERT_EQ(copiedPieces[i].size(), adoptedPieces[i].size()) << "piece " << i;
    ASSERT_EQ(copied.NewlineCount(at, end), adopted.NewlineCount(at, end)) << "piece " << i;
    ASSERT_EQ(copied.RuneCount(at, end), adopted.RuneCount(at, end)) << "piece " << i;
    at = end;
  }
}

// Enough leaves for inner nodes to split and merge at the real fanout.
TEST(RopeTest, LargeEditsOnManyLeaves) {
  std::mt19937 rng(7);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  std::string model;
  for (int i = 0; i < 150000; ++i) model += i % 9 == 0 ? "\n" : i % 5 == 0 ? "\xC3\xA9" : "ab";
  Rope rope(model);
  for (int step = 0; step < 80; ++step) {
    int64_t len = static_cast<int64_t>(model.size());
    int64_t at = pick(0, len);
    if (pick(0, 1) == 0 || len < 100000) {
      std::string ins = model.substr(static_cast<size_t>(pick(0, len / 2)), static_cast<size_t>(pick(0, 200000)));
      rope.Insert(at, ins);
      model.insert(static_cast<size_t>(at), ins);
    } else {
      int64_t end = std::min(len, at + pick(0, 250000));
      rope.Remove(at, end);
      model.erase(static_cast<size_t>(at), static_cast<size_t>(end - at));
    }
    len = static_cast<int64_t>(model.size());
    ASSERT_EQ(rope.Len(), len) << "step " << step;
    if (step % 20 == 0) {
      ASSERT_EQ(rope.NewlineCount(0, len), naiveNewlines(model, 0, len));
      ASSERT_EQ(rope.RuneCount(0, len), naiveRunes(model, 0, len));
      expectBoundariesAtRuneStarts(rope, model);
    }
  }
  EXPECT_EQ(rope.String(), model);
}

// After many changes in one pass: the counts of the whole text and of
// ranges picked at random, and the pieces' rules.
void expectCountsAndPieces(const Rope& rope, const std::string& model, std::mt19937& rng) {
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const auto size = static_cast<int64_t>(model.size());
  ASSERT_EQ(rope.Len(), size);
  ASSERT_EQ(rope.Newlines(), naiveNewlines(model, 0, size));
  ASSERT_EQ(rope.RuneCount(0, size), naiveRunes(model, 0, size));
  for (int k = 0; k < 50; ++k) {
    const int64_t a = pick(0, size), b = std::min(size, a + pick(0, 100000));
    ASSERT_EQ(rope.NewlineCount(a, b), naiveNewlines(model, a, b));
    ASSERT_EQ(rope.RuneCount(a, b), naiveRunes(model, a, b));
  }
  expectBoundariesAtRuneStarts(rope, model);
  for (std::string_view c : chunksOf(rope)) ASSERT_GE(c.size(), 1022u);
}

// Tens of thousands of changes over a text of several MiB, made in one pass
// on threads: the same text, counts and piece rules as the changes made one
// at a time, from the pieces the text was shown in and from the ones the
// pass before made; changes that overlap are still made.
TEST(RopeTest, ManyChangesOverALargeTextMatchString) {
  std::mt19937 rng(11);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  std::string model;
  for (int i = 0; model.size() < (size_t{6} << 20); ++i) model += i % 7 == 0 ? "\n" : i % 3 == 0 ? "\xC3\xA9" : "abc";
  Rope rope(model);
  struct Sink : ChangeSink {
    std::string seen;  // the text at the first call
    size_t calls = 0;
    void Changing(const Rope& store, std::span<const Rope::Change>) override {
      if (calls++ == 0) seen = store.String();
    }
  } sink;
  rope.Watch(&sink);
  const std::string pieces[] = {"x", "\xC3", "\xA9", "\xC3\xA9", "\n", "", "yz\n", "\xE2\x82"};
  for (int round = 0; round < 6; ++round) {
    const int64_t len = static_cast<int64_t>(model.size());
    std::vector<Rope::Change> changes;
    for (int64_t at = pick(0, 40); at <= len;) {
      const int64_t end = std::min(len, at + (pick(0, 2) == 0 ? pick(0, 6) : 0));
      changes.push_back({at, end, pieces[pick(0, 7)]});
      at = end + pick(0, round == 3 ? 400 : 300);
      // A long removal leaves short runs behind it.
      if (round == 4 && changes.size() == 5000) changes.back().end = std::min(len, changes.back().start + 700000);
      at = std::max(at, changes.back().end);
    }
    // Two changes that overlap at the end: not in one pass, each in turn
    // from the last.
    const bool overlapping = round == 5;
    const std::string before = model;
    std::string tail = model;
    size_t forward = changes.size();
    if (overlapping) {
      while (changes.back().start + 20 > len) changes.pop_back();
      const int64_t at = changes.back().start;
      changes.back() = {at, at + 10, "p"};
      changes.push_back({at + 5, at + 6, "q"});
      tail.replace(static_cast<size_t>(at + 5), 1, "q");
      tail.replace(static_cast<size_t>(at), 10, "p");
      forward = changes.size() - 2;
    }
    // The changes made from the first in one pass over the text.
    model.clear();
    size_t pos = 0;
    for (size_t i = 0; i < forward; ++i) {
      const Rope::Change& c = changes[i];
      model.append(tail, pos, static_cast<size_t>(c.start) - pos);
      model += c.bytes;
      pos = static_cast<size_t>(c.end);
    }
    model.append(tail, pos);
    sink.calls = 0;
    const uint64_t revision = rope.Revision();
    rope.ReplaceEach(changes);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(rope.String(), model);
    if (!overlapping) {
      EXPECT_EQ(sink.calls, 1u);
      EXPECT_EQ(sink.seen, before);
      const Rope::ChangedRange range = rope.ChangedSince(revision);
      ASSERT_TRUE(range.known && range.any);
      EXPECT_EQ(range.start, changes.front().start);
      EXPECT_EQ(static_cast<int64_t>(model.size()) - range.end, len - changes.back().end);
    }
    expectCountsAndPieces(rope, model, rng);
  }
}

// Many changes over a large text whose leaves have buffers of their own are
// made where the leaves lie, and tell, on the way, the column at the end of
// each change's bytes: the same as ColumnsAt finds afterwards. Keys typed
// (given as their places alone), their removal, mixed and longer changes,
// and ones that outgrow leaves.
TEST(RopeTest, ManyChangesInPlaceTellTheColumnsAtTheirEnds) {
  std::mt19937 rng(5);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const std::string words[] = {"ab", "\t", "\xC3\xA9", "\xE4\xB8\xAD", "\n", "xyz "};
  std::string model;
  while (model.size() < (size_t{5} << 20)) {
    model += words[pick(0, 5)];
    if (pick(0, 5000) == 0) model += std::string(static_cast<size_t>(pick(1, 9000)), 'q');  // a long line
  }
  Rope rope(model);
  struct Round {
    std::vector<std::string> bytes;  // each change puts in one of these
    int64_t removes, gap;            // runes taken out (at most), bytes between changes (at most)
  };
  // A long insertion among many short ones: a few leaves outgrow their
  // buffers and are cut where they lie (when many do, the dense pass may
  // take the change, where it runs).
  std::vector<std::string> outgrowing(1999, "x");
  outgrowing.push_back(std::string(4000, 'w'));
  const Round rounds[] = {
      {{"x"}, 0, 120},                               // leaves still shown from the text: not in place
      {{"x"}, 0, 120},                               // a key typed at every cursor
      {{"\xC3\xA9"}, 0, 90},                         // a character of two bytes
      {{""}, 1, 150},                                // a rune taken out at each
      {{"\n", "ab", "", "\xE4\xB8\xAD\n"}, 1, 200},  // mixed
      {outgrowing, 0, 120},                          // a few leaves outgrow their buffers
  };
  for (size_t round = 0; round < std::size(rounds); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Round& r = rounds[round];
    const auto len = static_cast<int64_t>(model.size());
    const auto runeStart = [&](int64_t at) {
      while (at > 0 && at < len && core::IsContinuationByte(static_cast<unsigned char>(model[static_cast<size_t>(at)])))
        --at;
      return at;
    };
    std::vector<Rope::Change> changes;
    for (int64_t at = runeStart(pick(0, 40)); at <= len;) {
      int64_t end = at;
      for (int64_t k = pick(0, r.removes); k > 0 && end < len; --k)
        end = runeStart(
            std::min(len, end + static_cast<int64_t>(
                                    core::DecodeRune(std::string_view(model).substr(static_cast<size_t>(end))).size)));
      changes.push_back({at, end, r.bytes[static_cast<size_t>(pick(0, static_cast<int64_t>(r.bytes.size()) - 1))]});
      at = runeStart(end + pick(1, r.gap));
      if (at < end) at = end;
      if (at == end && end == len) break;
    }
    std::string after;
    std::vector<int64_t> ends;  // of each change's bytes, in the text after
    size_t pos = 0;
    for (const Rope::Change& c : changes) {
      after.append(model, pos, static_cast<size_t>(c.start) - pos);
      after += c.bytes;
      ends.push_back(static_cast<int64_t>(after.size()));
      pos = static_cast<size_t>(c.end);
    }
    after.append(model, pos);
    model = after;

    // Changes all alike go as their places alone.
    const bool alike = std::ranges::all_of(changes, [&](const Rope::Change& c) {
      return c.end - c.start == changes[0].end - changes[0].start && c.bytes == changes[0].bytes;
    });
    std::vector<int64_t> starts;
    for (const Rope::Change& c : changes) starts.push_back(c.start);
    std::vector<int64_t> columns(changes.size(), -5);
    const bool told = alike ? rope.ReplaceAlike(starts, changes[0].end - changes[0].start, changes[0].bytes, columns)
                            : rope.ReplaceEach(changes, columns);
    EXPECT_EQ(told, round > 0);
    ASSERT_EQ(rope.String(), model);
    expectCountsAndPieces(rope, model, rng);
    if (!told) continue;
    std::vector<int64_t> found(ends.size());
    rope.ColumnsAt(ends, found);
    for (size_t k = 0; k < ends.size(); ++k)
      ASSERT_EQ(columns[k], found[k]) << "change " << k << " ending at " << ends[k];
  }
}

// Enough offsets that they are counted in stretches on threads: each
// column must be the one an offset alone gets, on lines of every length,
// with tabs, multi-byte and stray bytes, and offsets on continuation bytes.
TEST(RopeTest, ColumnsOfManyOffsetsMatchEachAlone) {
  std::mt19937 rng(11);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const std::string pieces[] = {"a", "\t", "\xC3\xA9", "\xE4\xB8\xAD", "\x92", "\n", "bc"};
  std::string model;
  while (model.size() < (3u << 19)) {
    const int64_t k = pick(0, 60);
    model += k < 40 ? pieces[0] : pieces[1 + k % 6];
    if (pick(0, 20000) == 0) model += std::string(static_cast<size_t>(pick(1, 20000)), 'x');  // a long line
  }
  Rope rope(model);
  rope.Insert(1000, "\xF0\x9F\x98\x80");  // an edited leaf among the shown ones
  std::vector<int64_t> offsets;
  for (int64_t at = 0; at <= rope.Len(); at += pick(1, 60)) offsets.push_back(at);
  ASSERT_GE(offsets.size(), 4u * 8192);
  std::vector<int64_t> columns(offsets.size());
  rope.ColumnsAt(offsets, columns);
  for (size_t i = 0; i < offsets.size(); ++i) {
    int64_t alone = 0;
    rope.ColumnsAt(std::span(&offsets[i], 1), std::span(&alone, 1));
    ASSERT_EQ(columns[i], alone) << "offset " << offsets[i];
  }
}

TEST(RopeTest, RemovingEverythingLeavesAnEmptyStore) {
  std::string text(100000, 'q');
  Rope r(text);
  r.Remove(10, r.Len() - 10);
  EXPECT_EQ(r.String(), std::string(20, 'q'));
  r.Remove(0, r.Len());
  EXPECT_EQ(r.Len(), 0);
  EXPECT_EQ(r.RuneCount(0, 0), 0);
  r.Insert(0, "\xC3\xA9");
  EXPECT_EQ(r.RuneCount(0, r.Len()), 1);
}

TEST(RopeTest, LongLineCountsFromItsStart) {
  std::string line(3 << 20, 'a');
  for (size_t i = 0; i < line.size(); i += 1001) line.replace(i, 2, "\xC3\xA9");
  Rope r(line);
  std::string model = line;
  r.Insert(r.Len(), "z");
  model += "z";
  EXPECT_EQ(r.RuneCount(0, r.Len()), naiveRunes(model, 0, static_cast<int64_t>(model.size())));
  int64_t want = static_cast<int64_t>(core::CountRunes(model)) - 1;
  EXPECT_EQ(r.OffsetAfterRunes(0, want, r.Len()), r.Len() - 1);
  EXPECT_EQ(r.OffsetAfterRunes(0, want + 5, r.Len()), r.Len());
}

}  // namespace

TEST(RopeTest, RevisionCountsEveryChangeAndNothingElse) {
  Rope r("hello");
  uint64_t seen = r.Revision();
  struct Step {
    const char* what;
    std::function<void(Rope&)> run;
    bool changes;
  } steps[] = {
      {"insert", [](Rope& x) { x.Insert(1, "x"); }, true},
      {"remove", [](Rope& x) { x.Remove(0, 2); }, true},
      {"replace each",
       [](Rope& x) {
         x.ReplaceEach(std::vector<Rope::Change>{{0, 1, "ab"}, {2, 3, ""}});
       },
       true},
      {"empty insert", [](Rope& x) { x.Insert(0, ""); }, false},
      {"empty remove", [](Rope& x) { x.Remove(2, 2); }, false},
      {"reads",
       [](Rope& x) {
         (void)x.String();
         (void)x.Read(0, 2);
       },
       false},
      {"move",
       [](Rope& x) {
         Rope moved(std::move(x));
         x = std::move(moved);
       },
       false},
  };
  for (const Step& step : steps) {
    step.run(r);
    EXPECT_EQ(r.Revision() != seen, step.changes) << step.what;
    seen = r.Revision();
  }
}

// After any mix of inserts, removals and grouped replacements, the text
// outside the range ChangedSince gives is the text that was there before:
// the bytes before its start, and as many bytes after its end as the old
// text had after the same distance from its end.
TEST(RopeTest, ChangedSinceHoldsEveryChange) {
  std::mt19937 rng(7);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const std::string start(2000, 'a');
  Rope rope(start);
  std::string model = start;
  std::vector<std::pair<uint64_t, std::string>> past{{rope.Revision(), model}};
  for (int step = 0; step < 400; ++step) {
    const int64_t len = static_cast<int64_t>(model.size());
    const int64_t at = pick(0, len);
    switch (pick(0, 2)) {
      case 0: {
        const std::string ins(static_cast<size_t>(pick(1, 5)), static_cast<char>('b' + step % 20));
        rope.Insert(at, ins);
        model.insert(static_cast<size_t>(at), ins);
        break;
      }
      case 1: {
        const int64_t end = std::min(len, at + pick(0, 8));
        rope.Remove(at, end);
        model.erase(static_cast<size_t>(at), static_cast<size_t>(end - at));
        break;
      }
      default: {
        // Two replacements apart, as ReplaceEach takes them in one pass.
        const int64_t a = pick(0, len), b = std::min(len, a + pick(0, 3));
        const int64_t c = std::min(len, b + pick(0, 50)), d = std::min(len, c + pick(0, 3));
        const std::string x(static_cast<size_t>(pick(0, 3)), 'x'), y(static_cast<size_t>(pick(0, 3)), 'y');
        rope.ReplaceEach(std::vector<Rope::Change>{{a, b, x}, {c, d, y}});
        model.replace(static_cast<size_t>(c), static_cast<size_t>(d - c), y);
        model.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), x);
      }
    }
    ASSERT_EQ(rope.String(), model);
    past.emplace_back(rope.Revision(), model);
    for (std::size_t back = 0; back < past.size() && back <= Rope::RecentChanges + 1; ++back) {
      const auto& [revision, before] = past[past.size() - 1 - back];
      const Rope::ChangedRange range = rope.ChangedSince(revision);
      SCOPED_TRACE("step " + std::to_string(step) + ", " + std::to_string(back) + " changes back");
      if (rope.Revision() - revision > Rope::RecentChanges) {
        EXPECT_FALSE(range.known);
        continue;
      }
      ASSERT_TRUE(range.known);
      if (!range.any) {
        EXPECT_EQ(model, before);
        continue;
      }
      ASSERT_LE(0, range.start);
      ASSERT_LE(range.start, range.end);
      ASSERT_LE(range.end, rope.Len());
      const auto after = static_cast<std::size_t>(rope.Len() - range.end);
      ASSERT_LE(static_cast<std::size_t>(range.start) + after, before.size());
      EXPECT_EQ(model.substr(0, static_cast<size_t>(range.start)), before.substr(0, static_cast<size_t>(range.start)));
      EXPECT_EQ(model.substr(static_cast<size_t>(range.end)), before.substr(before.size() - after));
    }
  }
  EXPECT_FALSE(rope.ChangedSince(rope.Revision() + 1).known);
  EXPECT_NE(Rope().Identity(), Rope().Identity());
}

// The newline scans read 64 and 16 bytes at a time, then byte by byte:
// texts of every length around those blocks, newlines anywhere, against a
// plain count.
TEST(RopeText, NewlineScansMatchAPlainCount) {
  std::mt19937 rng(7);
  for (std::size_t size = 0; size < 200; ++size) {
    for (unsigned trial = 0; trial < 4; ++trial) {
      std::string s(size, 'x');
      for (char& c : s)
        if (rng() % (trial + 2) == 0) c = '\n';
      std::vector<std::size_t> at;
      for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') at.push_back(i);
      ASSERT_EQ(detail::CountNewlines(s), static_cast<int64_t>(at.size())) << size;
      for (std::size_t n = 1; n <= at.size() + 1; ++n)
        ASSERT_EQ(detail::NthNewline(s, static_cast<int64_t>(n)), n <= at.size() ? at[n - 1] : s.size()) << size;
    }
  }
}

}  // namespace tovra::buffer
