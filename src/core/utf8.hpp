#pragma once
// Strict UTF-8 decoding, used for every decode in the project.
// A sequence is valid only in its shortest form, outside the surrogates
// (U+D800..U+DFFF) and at most U+10FFFF; anything else decodes as U+FFFD
// with a size of exactly one byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::core {

using Rune = char32_t;
inline constexpr Rune RuneError = 0xFFFD;

struct Decoded {
  Rune rune;
  std::size_t size; // bytes used; 0 only for empty input
};

// Decodes the first rune of s. Empty input gives {RuneError, 0}.
Decoded DecodeRune(std::string_view s);
// Decodes the last rune of s: looks back at most four bytes for a byte that
// is not a continuation byte; when the rune starting there does not end
// exactly at the end, the last byte alone is one invalid rune.
Decoded DecodeLastRune(std::string_view s);

// Appends the UTF-8 encoding of r (invalid runes as U+FFFD).
void AppendRune(std::string& out, Rune r);
std::string EncodeRune(Rune r);

inline bool IsContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether s is all valid sequences (the empty string is).
bool IsValidUtf8(std::string_view s);

// Runes in s, each invalid byte counting as one.
std::size_t CountRunes(std::string_view s);

} // namespace tovra::core
