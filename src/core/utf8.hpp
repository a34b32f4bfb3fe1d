#pragma once
// Strict UTF-8 decoding, used for every decode in the project.
// A sequence is valid only in its shortest form, outside the surrogates
// (U+D800..U+DFFF) and at most U+10FFFF; anything else decodes as U+FFFD
// with a size of exactly one byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovra::core {

using Rune = char32_t;
inline constexpr Rune RuneError = 0xFFFD;
// The longest sequence: a window this wide around an offset holds the whole
// rune at it, either way.
inline constexpr int MaxRuneBytes = 4;

struct Decoded {
  Rune rune;
  std::size_t size;  // bytes used; 0 only for empty input
};

// Decodes the first rune of s. Empty input gives {RuneError, 0}.
Decoded DecodeRune(std::string_view s);
// Decodes the last rune of s: looks back at most four bytes for a byte that
// is not a continuation byte; when the rune starting there does not end
// exactly at the end, the last byte alone is one invalid rune.
Decoded DecodeLastRune(std::string_view s);

// Writes the UTF-8 encoding of r (invalid runes as U+FFFD) to out, which has
// room for MaxRuneBytes, and returns the number of bytes written.
inline std::size_t EncodeRuneTo(char* out, Rune r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = RuneError;
  if (r < 0x80) {
    out[0] = static_cast<char>(r);
    return 1;
  }
  if (r < 0x800) {
    out[0] = static_cast<char>(0xC0 | (r >> 6));
    out[1] = static_cast<char>(0x80 | (r & 0x3F));
    return 2;
  }
  if (r < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (r >> 12));
    out[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (r & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (r >> 18));
  out[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (r & 0x3F));
  return 4;
}

// The length of the run of printable ASCII bytes (0x20 to 0x7E) that s
// starts with, read eight bytes at a time.
inline std::size_t PrintableAsciiPrefix(std::string_view s) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  std::size_t n = 0;
  for (; n + 8 <= s.size(); n += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + n, sizeof word);
    // Whether a byte is below 0x20, or above 0x7E; the word with one is
    // walked byte by byte below.
    const std::uint64_t below = (word - ones * 0x20) & ~word & highs;
    const std::uint64_t above = ((word + ones) | word) & highs;
    if ((below | above) != 0) break;
  }
  while (n < s.size() && static_cast<unsigned char>(s[n]) >= 0x20 && static_cast<unsigned char>(s[n]) < 0x7F) ++n;
  return n;
}

// Appends the UTF-8 encoding of r (invalid runes as U+FFFD).
void AppendRune(std::string& out, Rune r);
std::string EncodeRune(Rune r);

inline bool IsContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether s is all valid sequences (the empty string is).
bool IsValidUtf8(std::string_view s);

// Runes in s, each invalid byte counting as one.
std::size_t CountRunes(std::string_view s);

}  // namespace tovra::core
