/*
 * Compile-time assertions check that offsets, lines and columns cannot be mixed with each other or
 * with plain numbers, and one run-time test checks arithmetic and ordering within a unit.
 */
#include "core/units.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

namespace tovra::core {
namespace {

// The point of the types: no unit is taken for another or for a plain
// number without saying so.
template <class A, class B>
concept Addable = requires(A a, B b) {
  // Only whether the expression compiles is tested; it is never evaluated, so a missing operator
  // yields false, not a build error.
  a + b;
};
template <class A, class B>
concept Comparable = requires(A a, B b) {
  a < b;
};

static_assert(!std::is_convertible_v<int64_t, ByteOffset>, "a number becomes an offset only explicitly");
static_assert(!std::is_convertible_v<ByteOffset, int64_t>, "an offset is read as a number only by value()");
static_assert(!std::is_convertible_v<RuneColumn, ScreenColumn>);
// Stricter than the convertibility check above: this also rules out an explicit conversion.
static_assert(!std::is_constructible_v<RuneColumn, ScreenColumn>);
static_assert(!std::is_constructible_v<ByteOffset, LineNumber>);
static_assert(!Addable<ByteOffset, RuneColumn>);
static_assert(!Addable<LineNumber, ByteOffset>);
static_assert(!Comparable<RuneColumn, ScreenColumn>);
static_assert(!Comparable<ByteOffset, int64_t>);
static_assert(sizeof(ByteOffset) == sizeof(int64_t) && std::is_trivially_copyable_v<ByteOffset>);

TEST(Units, ArithmeticStaysWithinTheUnit) {
  ByteOffset o{10};
  o += ByteOffset{5};
  o -= 3;
  EXPECT_EQ(o, ByteOffset{12});
  // The old value 12 is returned and 13 is left behind, which the prefix decrement then brings
  // back to 12.
  EXPECT_EQ(o++, ByteOffset{12});
  EXPECT_EQ(--o, ByteOffset{12});
  EXPECT_EQ(ByteOffset{7} - ByteOffset{9}, ByteOffset{-2});  // a distance may be negative
  EXPECT_EQ((LineNumber{3} + 2).value(), 5);
  // Results below zero are kept, not clamped.
  EXPECT_EQ(LineNumber{3} - 4, LineNumber{-1});
  EXPECT_EQ(RuneColumn{}, RuneColumn{0});

  EXPECT_LT(ScreenColumn{1}, ScreenColumn{4});
  EXPECT_EQ(std::clamp(RuneColumn{9}, RuneColumn{0}, RuneColumn{5}), RuneColumn{5});
  EXPECT_EQ(std::min(ByteOffset{-1}, ByteOffset{0}), ByteOffset{-1});
}

}  // namespace
}  // namespace tovra::core
