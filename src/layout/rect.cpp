#include "layout/rect.hpp"

namespace tovra::layout {
namespace {

std::unexpected<core::Error> impossibleSplit() {
  return std::unexpected(core::Error(std::string(ImpossibleSplitType)));
}

}  // namespace

Rect RectFromScren(int width, int height) { return Rect{0, 0, width, height}; }

std::expected<Rect, core::Error> RectDivide(Rect rect, SplitType split, int num) {
  if (split != SplitHorizontal && split != SplitVertical) return impossibleSplit();
  if (num <= 0) return rect;  // nothing to share; avoids dividing by zero
  if (split == SplitHorizontal) rect.Width /= num;
  else rect.Height /= num;
  return rect;
}

std::expected<Rect, core::Error> RectDisplace(Rect rect, SplitType split, int idx) {
  if (split != SplitHorizontal && split != SplitVertical) return impossibleSplit();
  if (split == SplitHorizontal) rect.X += idx * rect.Width;
  else rect.Y += idx * rect.Height;
  return rect;
}

}  // namespace tovra::layout
