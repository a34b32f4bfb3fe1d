#pragma once
// The units a position in a text is told in, each its own type so that one
// cannot be passed where another is meant:
//
//   ByteOffset    a byte offset into the text, from 0 to its length
//   LineNumber    a line, counted from 0; only '\n' ends one
//   RuneColumn    runes from a line's start (a tab is one rune)
//   ScreenColumn  cells from a line's start on screen (tabs expanded)
//
// A value is made explicitly from a plain number and read back with
// value(). Within one unit the arithmetic that makes sense is there:
// comparison, adding or taking away a distance of the same unit or a plain
// count, and the distance between two values. Nothing converts from one unit
// to another; the functions whose job that is (LineCol, OffsetForLineCol,
// the drawing's visual columns) say so in their signatures.
#include <compare>
#include <cstdint>
#include <ostream>

namespace tovra::core {

template <class Tag>
class Unit {
 public:
  constexpr Unit() = default;
  constexpr explicit Unit(int64_t v) : v_(v) {}

  constexpr int64_t value() const { return v_; }

  friend constexpr bool operator==(Unit, Unit) = default;
  friend constexpr auto operator<=>(Unit, Unit) = default;

  constexpr Unit& operator+=(Unit d) { return v_ += d.v_, *this; }
  constexpr Unit& operator-=(Unit d) { return v_ -= d.v_, *this; }
  constexpr Unit& operator+=(int64_t n) { return v_ += n, *this; }
  constexpr Unit& operator-=(int64_t n) { return v_ -= n, *this; }
  constexpr Unit& operator++() { return ++v_, *this; }
  constexpr Unit& operator--() { return --v_, *this; }
  constexpr Unit operator++(int) { return Unit(v_++); }
  constexpr Unit operator--(int) { return Unit(v_--); }

  friend constexpr Unit operator+(Unit a, Unit b) { return Unit(a.v_ + b.v_); }
  friend constexpr Unit operator-(Unit a, Unit b) { return Unit(a.v_ - b.v_); }
  friend constexpr Unit operator+(Unit a, int64_t n) { return Unit(a.v_ + n); }
  friend constexpr Unit operator-(Unit a, int64_t n) { return Unit(a.v_ - n); }

  // As the plain number, so that test messages and logs read as before.
  friend std::ostream& operator<<(std::ostream& os, Unit u) { return os << u.v_; }

 private:
  int64_t v_ = 0;
};

struct ByteOffsetTag;
struct LineNumberTag;
struct RuneColumnTag;
struct ScreenColumnTag;

using ByteOffset = Unit<ByteOffsetTag>;
using LineNumber = Unit<LineNumberTag>;
using RuneColumn = Unit<RuneColumnTag>;
using ScreenColumn = Unit<ScreenColumnTag>;

}  // namespace tovra::core
