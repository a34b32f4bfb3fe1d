#include "buffer/rope_text.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/utf8.hpp"

namespace tovra::buffer::detail {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ULL;
constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kNewlines = 0x0A0A0A0A0A0A0A0AULL;

uint64_t loadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Number of bytes of w equal to '\n'.
int newlinesInWord(uint64_t w) {
  uint64_t x = w ^ kNewlines;
  // A byte's high bit ends up clear exactly when the byte was zero.
  uint64_t nonzero = ((x & kLowSeven) + kLowSeven) | x;
  // One low bit per newline byte, summed by the multiplication into the top byte.
  uint64_t ones = (~nonzero & kHighBits) >> 7;
  return static_cast<int>((ones * 0x0101010101010101ULL) >> 56);
}

#if defined(__SSE2__)
// Counts the leading run of whole 16-byte blocks of ASCII in [p, p + n):
// adds their newlines and returns the bytes covered. Matches are summed in
// byte lanes and folded before a lane can overflow.
size_t countAsciiBlocks(const char* p, size_t n, int64_t& newlines) {
  const __m128i newline = _mm_set1_epi8('\n');
  size_t i = 0;
  while (i + 16 <= n) {
    __m128i lanes = _mm_setzero_si128();
    int blocks = 0;
    for (; blocks < 255 && i + 16 <= n; ++blocks, i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(v) != 0) break;
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, newline));
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    newlines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    if (blocks < 255) break;
  }
  return i;
}
#endif

}  // namespace

TextCount CountText(std::string_view s) {
  TextCount c;
  c.bytes = static_cast<int64_t>(s.size());
  const char* p = s.data();
  size_t n = s.size();
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    if (i + 16 <= n) {
      size_t ascii = countAsciiBlocks(p + i, n - i, c.newlines);
      c.runes += static_cast<int64_t>(ascii);
      i += ascii;
      if (ascii > 0) continue;
    }
#endif
    if (i + 8 <= n) {
      uint64_t w = loadWord(p + i);
      if ((w & kHighBits) == 0) {
        c.newlines += newlinesInWord(w);
        c.runes += 8;
        i += 8;
        continue;
      }
    }
    auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x80) {
      c.newlines += b == '\n';
      ++i;
    } else {
      i += core::DecodeRune(s.substr(i)).size;
    }
    ++c.runes;
  }
  return c;
}

namespace {

#if defined(__SSE2__)
// One bit per newline byte among the 64 bytes at p.
std::uint64_t newlineMask64(const char* p) {
  return std::uint64_t{NewlineMask16(p)} | std::uint64_t{NewlineMask16(p + 16)} << 16 |
         std::uint64_t{NewlineMask16(p + 32)} << 32 | std::uint64_t{NewlineMask16(p + 48)} << 48;
}
#endif

// The bits set; without the POPCNT instruction the builtin is a library
// call, which the newline scans would make for every block.
int bitsSet(std::uint64_t m) {
#if defined(__POPCNT__)
  return __builtin_popcountll(m);
#else
  m = m - ((m >> 1) & 0x5555555555555555);
  m = (m & 0x3333333333333333) + ((m >> 2) & 0x3333333333333333);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((m * 0x0101010101010101) >> 56);
#endif
}

}  // namespace

int64_t CountNewlines(std::string_view s) {
  int64_t n = 0;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= s.size(); i += 64) n += bitsSet(newlineMask64(s.data() + i));
  for (; i + 16 <= s.size(); i += 16) n += bitsSet(NewlineMask16(s.data() + i));
#endif
  for (; i < s.size(); ++i) n += s[i] == '\n';
  return n;
}

size_t NthNewline(std::string_view s, int64_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= s.size(); i += 64) {
    std::uint64_t mask = newlineMask64(s.data() + i);
    const int here = bitsSet(mask);
    if (here < n) {
      n -= here;
      continue;
    }
    for (; n > 1; --n) mask &= mask - 1;
    return i + static_cast<size_t>(__builtin_ctzll(mask));
  }
#endif
  for (; i < s.size(); ++i)
    if (s[i] == '\n' && --n == 0) return i;
  return s.size();
}

size_t StepRunes(std::string_view s, size_t from, int64_t& runes) {
  size_t i = from;
  while (i < s.size() && runes > 0) {
    if (runes >= 8 && i + 8 <= s.size() && (loadWord(s.data() + i) & kHighBits) == 0) {
      i += 8;
      runes -= 8;
      continue;
    }
    i += core::DecodeRune(s.substr(i)).size;
    --runes;
  }
  return i;
}

size_t RuneBoundaryAtOrBefore(std::string_view s, size_t p) {
  if (p == 0 || p >= s.size()) return p;
  size_t lowest = p >= 3 ? p - 3 : 0;
  for (size_t j = p; j-- > lowest;) {
    if (core::IsContinuationByte(static_cast<unsigned char>(s[j]))) continue;
    return j + core::DecodeRune(s.substr(j)).size > p ? j : p;
  }
  return p;
}

bool SplitsSequence(std::string_view s, size_t p) { return RuneBoundaryAtOrBefore(s, p) != p; }

}  // namespace tovra::buffer::detail
