#include "core/reserve.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tovra::core {
namespace {

// Sizes worked out from counts stay at the bound instead of overflowing,
// and a negative count adds or multiplies as none.
TEST(SizeArithmetic, HoldsAtTheBound) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t a, b, sum, product;
  } cases[] = {
      {0, 0, 0, 0},
      {3, 4, 7, 12},
      {-5, 4, 4, 0},
      {kSizeBound, 1, kSizeBound, kSizeBound},
      {kSizeBound - 1, 1, kSizeBound, kSizeBound - 1},
      {int64_t{1} << 25, int64_t{1} << 25, (int64_t{1} << 26), kSizeBound},
      {max, 0, kSizeBound, 0},
      {int64_t{1} << 51, 2, kSizeBound, kSizeBound},
      {int64_t{3037000500}, int64_t{3037000500}, int64_t{6074001000}, kSizeBound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddSizes(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(MultiplySizes(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(MultiplySizes(c.b, c.a), c.product) << c.b << " * " << c.a;
  }
}

}  // namespace
}  // namespace tovra::core
