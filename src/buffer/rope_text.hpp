#pragma once
// Counting and stepping over the bytes of one rope piece.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Newline bytes of s.
int64_t CountNewlines(std::string_view s);
// The position of the n-th newline of s (n >= 1), or s.size() when s has
// fewer.
size_t NthNewline(std::string_view s, int64_t n);

#if defined(__SSE2__)
// One bit per newline byte among the 16 bytes at p.
inline unsigned NewlineMask16(const char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
}
#endif

// Calls found(i) for the position i of every newline byte of s, in order.
// Scans 16 bytes at a time, which beats one memchr call per line when the
// lines are short.
template <class Found>
void ForEachNewline(std::string_view s, Found found) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16)
    for (unsigned mask = NewlineMask16(s.data() + i); mask != 0; mask &= mask - 1)
      found(i + static_cast<size_t>(__builtin_ctz(mask)));
#endif
  for (const char* p = s.data() + i; (p = static_cast<const char*>(std::memchr(p, '\n', s.data() + s.size() - p))); ++p)
    found(static_cast<size_t>(p - s.data()));
}

}  // namespace tovra::buffer::detail
