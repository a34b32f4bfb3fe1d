#pragma once
// Counting and stepping over the bytes of one rope piece.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovra::buffer::detail {

// What a piece of text adds up to: bytes, newline bytes and runes (each
// byte of an invalid or cut-off sequence one rune).
struct TextCount {
  int64_t bytes = 0;
  int64_t newlines = 0;
  int64_t runes = 0;
  TextCount& operator+=(const TextCount& o) {
    bytes += o.bytes;
    newlines += o.newlines;
    runes += o.runes;
    return *this;
  }
  TextCount& operator-=(const TextCount& o) {
    bytes -= o.bytes;
    newlines -= o.newlines;
    runes -= o.runes;
    return *this;
  }
  bool operator==(const TextCount&) const = default;
};

TextCount CountText(std::string_view s);

// Steps up to `runes` runes forward from `from` inside s (decoding only the
// bytes of s) and returns the new position; `runes` is lowered by the runes
// stepped.
size_t StepRunes(std::string_view s, size_t from, int64_t& runes);

// Whether the position p (0 < p < size) falls inside a valid multi-byte
// sequence of s.
bool SplitsSequence(std::string_view s, size_t p);
// p moved back to the start of the sequence it falls inside, if any.
size_t RuneBoundaryAtOrBefore(std::string_view s, size_t p);

}  // namespace tovra::buffer::detail
