#include "core/unicode.hpp"

#include <algorithm>
#include <optional>

#include <utf8proc.h>

namespace tovra::core {

bool IsLetter(Rune r) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool IsDigit(Rune r) { return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_ND; }

bool IsSpace(Rune r) {
  switch (r) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

Rune ToLower(Rune r) { return static_cast<Rune>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))); }

Rune ToUpper(Rune r) { return static_cast<Rune>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r))); }

namespace {
template <typename Map>
std::string mapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    Decoded d = DecodeRune(s.substr(i));
    if (d.rune == RuneError && d.size == 1) {
      out.push_back(s[i]);  // keep an invalid byte as it is
    } else {
      AppendRune(out, map(d.rune));
    }
    i += d.size;
  }
  return out;
}
}  // namespace

namespace {
// s with the ASCII letters from `first` to `first` + 25 moved to the other
// case, or nothing when s is not all ASCII.
std::optional<std::string> asciiCaseMapped(std::string_view s, char first) {
  if (!std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::nullopt;
  std::string out(s);
  for (char& c : out) {
    if (c >= first && c <= first + 25) c = static_cast<char>(c ^ 0x20);
  }
  return out;
}
}  // namespace

std::string ToLower(std::string_view s) {
  // ASCII, as key names and labels are, maps byte by byte without the
  // Unicode tables.
  if (auto ascii = asciiCaseMapped(s, 'A')) return *std::move(ascii);
  return mapRunes(s, [](Rune r) { return ToLower(r); });
}
std::string ToUpper(std::string_view s) {
  if (auto ascii = asciiCaseMapped(s, 'a')) return *std::move(ascii);
  return mapRunes(s, [](Rune r) { return ToUpper(r); });
}

}  // namespace tovra::core
