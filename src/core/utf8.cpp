/*
 * Decodes, encodes, checks and counts UTF-8, with DecodeRune as the one judge of what is valid.
 * The other readers go by the size it returns: past ASCII, a size of 1 means an invalid byte, so a
 * scan moves on by one and can pick up at the next.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tovra::core {

Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {RuneError, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  Rune r;
  Rune min;
  // 0xC0 and 0xC1 are left out: they could start nothing but overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    r = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    r = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    r = b0 & 0x07;
    min = 0x10000;
  } else {
    return {RuneError, 1};
  }
  if (s.size() < need) return {RuneError, 1};
  for (std::size_t i = 1; i < need; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!IsContinuationByte(b)) return {RuneError, 1};
    // Six bits from each byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
    r = (r << 6) | (b & 0x3F);
  }
  // E0 80 80 has the right shape but gives 0, below min, and is refused as overlong.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {RuneError, 1};
  return {r, need};
}

Decoded DecodeLastRune(std::string_view s) {
  if (s.empty()) return {RuneError, 0};
  const std::size_t end = s.size();
  const auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1};
  std::size_t lim = end >= MaxRuneBytes ? end - MaxRuneBytes : 0;
  std::size_t start = end - 1;
  while (start > lim && IsContinuationByte(static_cast<unsigned char>(s[start]))) --start;
  Decoded d = DecodeRune(s.substr(start));
  // For "a" followed by a stray 0x80, the rune found at "a" ends one byte early, so the 0x80
  // stands alone as invalid.
  if (start + d.size != end) return {RuneError, 1};
  return d;
}

void AppendRune(std::string& out, Rune r) {
  char bytes[MaxRuneBytes];
  out.append(bytes, EncodeRuneTo(bytes, r));
}

std::string EncodeRune(Rune r) {
  std::string s;
  AppendRune(s, r);
  return s;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t size = DecodeRune(s.substr(i)).size;
    // A U+FFFD really written in the text takes three bytes and passes.
    if (size == 1) return false;
    i += size;
  }
  return true;
}

std::size_t CountRunes(std::string_view s) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at once, as most text is.
    if (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      // A byte of 0x80 or more has its top bit set; one such byte sends the word to the single
      // steps below.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        n += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
    } else {
      i += DecodeRune(s.substr(i)).size;
    }
    ++n;
  }
  return n;
}

}  // namespace tovra::core
