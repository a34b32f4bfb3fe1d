#pragma once
// Rectangles of screen cells, (0, 0) at the top left, and how a container's
// rectangle is shared between its children.
#include <expected>
#include <string_view>
#include <utility>

#include "layout/layout.hpp"
#include "core/error.hpp"

namespace tovra::layout {

struct Rect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;

  bool operator==(const Rect&) const = default;
};

// The message of the error for a split outside SplitHorizontal and
// SplitVertical; the program prints it as "[tovra-error] impossible split type".
inline constexpr std::string_view ImpossibleSplitType = "impossible split type";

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
std::expected<Rect, core::Error> RectDivide(Rect rect, SplitType split, int num);

// The rectangle of child idx: idx 0 unchanged, idx 1 moved right by Width
// (SplitHorizontal) or down by Height (SplitVertical).
std::expected<Rect, core::Error> RectDisplace(Rect rect, SplitType split, int idx);

}  // namespace tovra::layout
