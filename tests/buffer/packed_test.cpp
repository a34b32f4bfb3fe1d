#include "buffer/packed.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "buffer/edit.hpp"
#include "support/positions.hpp"

namespace tovra::buffer {
namespace {

// Lists come back as they went in: runs of equal steps, steps that change
// sign, the extremes of the range (whose differences wrap), and nothing.
TEST(Packed, IntsComeBackAsTheyWentIn) {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  const std::vector<std::vector<int64_t>> lists = {
      {}, {0}, {0, 81, 162, 243, 324}, {5, 5, 5, -3, -11, 400, 0, 1 << 20}, {hi, lo, hi, 0, lo, lo},
  };
  for (const auto& list : lists) {
    PackedInts packed;
    for (int64_t v : list) packed.push_back(v);
    EXPECT_EQ(packed.size(), list.size());
    EXPECT_EQ(packed.Unpack(), list);
  }
  // A list read shifted: what is skipped is gone and the rest move evenly,
  // the original reading as before; shifting twice adds up.
  for (const auto& list : lists) {
    PackedInts packed;
    for (int64_t v : list) packed.push_back(v);
    for (std::size_t skip : {0, 1}) {
      if (skip > list.size()) continue;
      std::vector<int64_t> want;
      for (std::size_t k = skip; k < list.size(); ++k)
        want.push_back(static_cast<int64_t>(static_cast<uint64_t>(list[k]) + 3 + (k - skip) * 7));
      const PackedInts shifted = packed.Shifted(skip, 3, 7);
      EXPECT_EQ(shifted.Unpack(), want);
      if (!want.empty()) {
        std::vector<int64_t> twice(want.begin() + 1, want.end());
        for (std::size_t k = 0; k < twice.size(); ++k) twice[k] += 1 + static_cast<int64_t>(k) * 2;
        EXPECT_EQ(shifted.Shifted(1, 1, 2).Unpack(), twice);
      }
    }
    EXPECT_EQ(packed.Unpack(), list);
  }
  PackedInts repeated;
  repeated.push_back(4);
  repeated.PushRepeated(0, 3);
  repeated.PushRepeated(9, 1);
  repeated.PushRepeated(9, 2);
  EXPECT_EQ(repeated.Unpack(), (std::vector<int64_t>{4, 0, 0, 0, 9, 9, 9}));
  // No cursor, one (kept as it is) and several (kept packed), each equal to
  // a copy and to the same list packed again, and to no other.
  const std::vector<std::vector<Cursor>> cursorLists = {
      {}, {At(7, 2)}, {At(0, 0), At(80, 3)}, {At(0, 0), At(80, 3), At(160, 3), At(161, 0), At(9000, 12)}};
  for (std::size_t i = 0; i < cursorLists.size(); ++i) {
    const PackedCursors packed(cursorLists[i]);
    EXPECT_EQ(packed.size(), cursorLists[i].size());
    EXPECT_EQ(packed.Unpack(), cursorLists[i]);
    const PackedCursors copy = packed;
    EXPECT_EQ(copy, packed);
    EXPECT_EQ(copy, PackedCursors(cursorLists[i]));
    for (std::size_t j = 0; j < cursorLists.size(); ++j) {
      if (j == i) continue;
      EXPECT_FALSE(packed == PackedCursors(cursorLists[j])) << i << " " << j;
    }
  }
  EXPECT_FALSE(PackedCursors({At(7, 2)}) == PackedCursors({At(7, 3)}));
}

// Enough cursors that they are unpacked in parts on threads, each part
// passing over the runs before it: long runs, short ones, and a list read
// shifted.
TEST(Packed, VeryManyCursorsComeBackAsTheyWentIn) {
  std::vector<Cursor> cursors;
  int64_t at = 0;
  for (int64_t i = 0; i < 700000; ++i) {
    at += i < 300000 ? 81 : 1 + (i * 7919) % 13;
    cursors.push_back(At(at, i % 5 == 0 ? i % 40 : 3));
  }
  const PackedCursors packed(cursors);
  CursorList out;
  packed.UnpackInto(out);
  EXPECT_EQ(out, cursors);
  std::vector<Cursor> moved = cursors;
  for (size_t k = 0; k < moved.size(); ++k) moved[k].Offset = moved[k].Offset + 2 + 2 * static_cast<int64_t>(k);
  EXPECT_EQ(PackedCursors(moved, packed, 2, 2).Unpack(), moved);
}

// A step's edits, each inserting the same text or not, with deleted bytes
// or not, give back the same edits.
TEST(Packed, ReaderSkipsToWhereNextWouldBe) {
  PackedInts packed;
  for (int64_t v = 0; v < 300; ++v) packed.push_back(v < 100 ? v * 81 : v < 150 ? v * v : 9000 - v);
  for (const PackedInts& list : {packed, packed.Shifted(1, 2, 2)}) {
    const std::vector<int64_t> all = list.Unpack();
    for (std::size_t skip : {0, 1, 2, 99, 100, 101, 149, 150, 151, 200, 298}) {
      if (skip >= all.size()) continue;
      PackedInts::Reader r(list);
      r.Skip(skip);
      for (std::size_t k = skip; k < all.size(); ++k) ASSERT_EQ(r.Next(), all[k]) << skip << " " << k;
    }
  }
}

TEST(Packed, EditsComeBackAsTheyWentIn) {
  const std::vector<std::vector<Edit>> steps = {
      {{0, "", "x"}, {4, "", "x"}, {9, "", "x"}},
      {{3, "ab", ""}, {5, "\xC3\xA9", ""}, {5, "", ""}},
      {{0, "", "x"}, {2, "", "yz"}, {7, "q", "x"}},
      {{10, "whole text", ""}},
      {{6, "", "one"}},
      {{0, "", "x"}, {3, "", "x"}, {5, "ab", "y"}},
      {},
  };
  for (const auto& edits : steps) {
    EditList list(edits);
    EXPECT_EQ(list.size(), edits.size());
    EXPECT_EQ(list.Unpack(), edits);
    EXPECT_TRUE(list == edits);
    // A copy is a list of its own; a list moved from is left empty.
    EditList copy = list;
    copy.push_back(Edit{99, "", "z"});
    EXPECT_EQ(list.Unpack(), edits);
    EditList moved = std::move(copy);
    std::vector<Edit> more = edits;
    more.push_back(Edit{99, "", "z"});
    EXPECT_EQ(moved.Unpack(), more);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): what a move leaves is the point
    EXPECT_TRUE(copy.Unpack().empty());
  }
  // The same insertion pushed again is the list the edits make one by one.
  EditList same;
  same.push_back(Edit{0, "", "xy"});
  for (int64_t offset : {4, 9, 9, 30}) same.PushSameInsertion(offset);
  EXPECT_EQ(same.Unpack(),
            (std::vector<Edit>{{0, "", "xy"}, {4, "", "xy"}, {9, "", "xy"}, {9, "", "xy"}, {30, "", "xy"}}));
}

}  // namespace
}  // namespace tovra::buffer
