#include "core/keyname.hpp"

#include <algorithm>
#include <vector>

#include "core/strings.hpp"
#include "core/unicode.hpp"

namespace tovra::core {

namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

std::string standardizePart(std::string_view part) {
  std::string p = ToLower(part);
  replaceAll(p, "backtab", "shift+tab");
  constexpr std::string_view open = "rune[";
  if (p.starts_with(open) && p.ends_with(']') && p.size() >= open.size() + 1) {
    p = p.substr(open.size(), p.size() - open.size() - 1);
  }
  return p;
}

}  // namespace

std::string StandardizeBinding(std::string_view name) {
  // One part, as a key without modifiers has: nothing to sort or join.
  if (name.find('+') == std::string_view::npos) return standardizePart(name);
  std::vector<std::string> parts;
  for (std::string_view part : SplitAt(name, '+')) parts.push_back(standardizePart(part));
  std::sort(parts.begin(), parts.end());  // std::string compares bytes as unsigned char
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '+';
    joined += parts[i];
  }
  return joined;  // each part is lower case already
}

}  // namespace tovra::core
