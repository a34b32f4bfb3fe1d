#include "buffer/rope_text.hpp"

#include <cstring>

#include "util/utf8.hpp"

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
  return __builtin_popcountll(~nonzero & kHighBits);
}

}  // namespace

TextCount CountText(std::string_view s) {
  TextCount c;
  c.bytes = static_cast<int64_t>(s.size());
  const char* p = s.data();
  size_t n = s.size();
  size_t i = 0;
  while (i < n) {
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
      i += util::DecodeRune(s.substr(i)).size;
    }
    ++c.runes;
  }
  return c;
}

size_t StepRunes(std::string_view s, size_t from, int64_t& runes) {
  size_t i = from;
  while (i < s.size() && runes > 0) {
    if (runes >= 8 && i + 8 <= s.size() && (loadWord(s.data() + i) & kHighBits) == 0) {
      i += 8;
      runes -= 8;
      continue;
    }
    i += util::DecodeRune(s.substr(i)).size;
    --runes;
  }
  return i;
}

size_t RuneBoundaryAtOrBefore(std::string_view s, size_t p) {
  if (p == 0 || p >= s.size()) return p;
  size_t lowest = p >= 3 ? p - 3 : 0;
  for (size_t j = p; j-- > lowest;) {
    if (util::IsContinuationByte(static_cast<unsigned char>(s[j]))) continue;
    return j + util::DecodeRune(s.substr(j)).size > p ? j : p;
  }
  return p;
}

bool SplitsSequence(std::string_view s, size_t p) { return RuneBoundaryAtOrBefore(s, p) != p; }

}  // namespace tovra::buffer::detail
