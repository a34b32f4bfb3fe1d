#pragma once
// Unicode character classes and case mapping (utf8proc tables).
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace tovra::core {

// Categories Lu, Ll, Lt, Lm, Lo.
bool IsLetter(Rune r);
// Category Nd.
bool IsDigit(Rune r);
// The Unicode White_Space property.
bool IsSpace(Rune r);
Rune ToLower(Rune r);
Rune ToUpper(Rune r);
// Full lower-casing of a UTF-8 string; invalid bytes are kept as they are.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

}  // namespace tovra::core
