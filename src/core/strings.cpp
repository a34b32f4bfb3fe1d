/*
 * Parses, splits and cleans text from the arguments alone: no path is looked up on disk, and a
 * refused number is nullopt rather than an exception.
 */
#include "core/strings.hpp"

#include <charconv>
#include <filesystem>

namespace tovra::core {

std::optional<int64_t> ParseDecimal(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Checked before from_chars, which would take the "-5" left of "+-5" once the '+' is gone.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a leading '-' but not a '+'.
  std::string_view number = s.front() == '+' ? digits : s;
  int64_t value = 0;
  auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (err != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitAt(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  // lexically_normal keeps a trailing slash ("a/./b/" becomes "a/b/"), so the loop below takes it
  // off, but leaves "/" whole.
  std::string clean = std::filesystem::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

}  // namespace tovra::core
