/*
 * Cuts a rectangle into equal parts: RectDivide must come before RectDisplace, which shifts by the
 * rectangle's own size, so width 80 halves to 40 and idx 1 starts at X 40.
 */
#include "layout/rect.hpp"

namespace tovra::layout {

Rect RectFromScren(int width, int height) { return Rect{0, 0, width, height}; }

Rect RectDivide(Rect rect, SplitType split, int num) {
  if (num <= 0) return rect;  // nothing to share; avoids dividing by zero
  if (split == SplitHorizontal)
    rect.Width /= num;
  else
    rect.Height /= num;
  return rect;
}

Rect RectDisplace(Rect rect, SplitType split, int idx) {
  if (split == SplitHorizontal)
    rect.X += idx * rect.Width;
  else
    rect.Y += idx * rect.Height;
  return rect;
}

}  // namespace tovra::layout
