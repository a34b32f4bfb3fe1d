#pragma once
// Rectangles of screen cells, (0, 0) at the top left, and how a container's
// rectangle is shared between its children.
#include "layout/layout.hpp"

namespace tovra::layout {

struct Rect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;

  bool operator==(const Rect&) const = default;
};

// {0, 0, width, height}.
Rect RectFromScren(int width, int height);

// Any screen whose Size() gives (width, height), e.g. a pair or a two-field
// struct.
template <class Screen>
requires requires(Screen& s) { s.Size(); }
Rect RectFromScren(Screen& screen) {
  auto [width, height] = screen.Size();
  return RectFromScren(static_cast<int>(width), static_cast<int>(height));
}

// The size of one of num equal parts: Width / num for SplitHorizontal,
// Height / num for SplitVertical, truncated; X and Y stay. A num of 0 or less
// leaves the rectangle as it is.
Rect RectDivide(Rect rect, SplitType split, int num);

// The rectangle of child idx: idx 0 unchanged, idx 1 moved right by Width
// (SplitHorizontal) or down by Height (SplitVertical).
Rect RectDisplace(Rect rect, SplitType split, int idx);

}  // namespace tovra::layout
