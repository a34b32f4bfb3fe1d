/*
 * Checks the arithmetic that places a container's children on the screen: taking a rectangle from
 * a screen size, dividing it along a split, moving a part to its slot, and counting filled child
 * slots. The helper halves chains RectDivide and RectDisplace, so the two-children cases test both
 * steps together. Rectangles are whole cells in the order x, y, width, height, and are compared
 * whole.
 */
#include "layout/rect.hpp"

#include <gtest/gtest.h>

#include "layout/trees.hpp"

namespace tovra::layout {
namespace {

// The rectangles of the two children of a container drawn in rect.
std::pair<Rect, Rect> halves(Rect rect, SplitType split) {
  // Both children get the size of this one part, so an odd cell is lost here: 81 columns give 81 /
  // 2 = 40 each, the second covering columns 40 to 79.
  Rect part = RectDivide(rect, split, 2);
  return {RectDisplace(part, split, 0), RectDisplace(part, split, 1)};
}

TEST(Rect, FromScreenSize) {
  EXPECT_EQ(RectFromScren(80, 24), (Rect{0, 0, 80, 24}));
  // A local type with nothing but Size() is accepted, so this form of the function must stay a
  // template that asks no more of a screen.
  struct FakeScreen {
    struct Size2 {
      int Width, Height;
    };
    Size2 Size() const { return {200, 60}; }
  } screen;
  EXPECT_EQ(RectFromScren(screen), (Rect{0, 0, 200, 60}));
}

TEST(Rect, TwoChildrenShareTheAreaAndOddCellsStayUnused) {
  struct Case {
    const char* name;
    Rect area;
    SplitType split;
    Rect first, second;
  };
  const Case cases[] = {
      {"side by side, 81 columns: column 80 drawn by neither",
       {0, 0, 81, 22},
       SplitHorizontal,
       {0, 0, 40, 22},
       {40, 0, 40, 22}},
      {"side by side, 80 columns", {0, 0, 80, 22}, SplitHorizontal, {0, 0, 40, 22}, {40, 0, 40, 22}},
      {"stacked, 22 rows", {0, 0, 80, 22}, SplitVertical, {0, 0, 80, 11}, {0, 11, 80, 11}},
      {"stacked, 23 rows: row 22 drawn by neither", {0, 0, 80, 23}, SplitVertical, {0, 0, 80, 11}, {0, 11, 80, 11}},
      {"nested in the right half", {40, 0, 40, 22}, SplitVertical, {40, 0, 40, 11}, {40, 11, 40, 11}},
      {"one column", {3, 2, 1, 5}, SplitHorizontal, {3, 2, 0, 5}, {3, 2, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [first, second] = halves(c.area, c.split);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

TEST(Rect, DivideByOneOrLessKeepsTheRectangle) {
  const Rect area{0, 0, 80, 22};
  EXPECT_EQ(RectDivide(area, SplitHorizontal, 1), area);
  EXPECT_EQ(RectDivide(area, SplitVertical, 1), area);
  // Counts of 0 and below return the area unchanged, as 1 does, instead of dividing by them.
  EXPECT_EQ(RectDivide(area, SplitVertical, 0), area);
  EXPECT_EQ(RectDivide(area, SplitHorizontal, -2), area);
}

TEST(Rect, NonNilLenCountsFilledSlots) {
  const std::pair<Container, int> cases[] = {
      {Container{}, 0},
      {Root(Leaf({1})), 1},
      {Root(Leaf({})), 1},  // an empty leaf still fills its slot
      {Inner(Leaf({}), Split(Leaf({1}), Leaf({2}), SplitVertical, 0), SplitHorizontal, 0), 2},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(NonNilLen(c.Children), want) << Describe(c);
}

}  // namespace
}  // namespace tovra::layout
