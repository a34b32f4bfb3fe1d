#pragma once
// Test tables give positions as plain numbers; these make the typed values.
#include <cstdint>
#include <ostream>

#include "buffer/buffer.hpp"

namespace tovra::buffer {

inline Cursor At(int64_t offset, int64_t goal) { return Cursor{core::ByteOffset{offset}, core::RuneColumn{goal}}; }
inline LineColumn Pos(int64_t line, int64_t column) {
  return LineColumn{core::LineNumber{line}, core::RuneColumn{column}};
}

// Readable failure output.
inline void PrintTo(const Cursor& c, std::ostream* os) { *os << "{" << c.Offset << ", " << c.Goal << "}"; }
inline void PrintTo(const LineColumn& p, std::ostream* os) { *os << "(" << p.Line << ", " << p.Column << ")"; }

}  // namespace tovra::buffer
