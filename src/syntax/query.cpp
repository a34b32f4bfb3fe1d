// Query text handling: the white-space clean-up before compiling and the
// message for a query that does not compile.
#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/strings.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "syntax/registry.hpp"

namespace tovra::syntax {

namespace {

constexpr core::Rune byteOrderMark = 0xFEFF;

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trims the white space that can be left after the replacement in
// CleanScmQuery: plain spaces, line feeds, carriage returns and tabs.
std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The name tree-sitter complains about: a quoted string's content when the
// offset follows a double quote, otherwise the run of identifier characters.
std::string_view nameAt(std::string_view query, size_t offset) {
  if (offset > query.size()) return {};
  if (offset > 0 && query[offset - 1] == '"') {
    size_t backslashes = 0;
    for (size_t i = offset; i < query.size(); i++) {
      if (query[i] == '"' && backslashes % 2 == 0) return query.substr(offset, i - offset);
      backslashes = query[i] == '\\' ? backslashes + 1 : 0;
    }
    return query.substr(offset);
  }
  size_t end = offset;
  while (end < query.size() && isNameChar(query[end])) end++;
  return query.substr(offset, end - offset);
}

// Where an offset lies: the row is the first line that ends (its line feed
// included) after the offset; no line holds an offset past the text.
struct Place {
  size_t row = 0;
  size_t column = 0;
  std::optional<std::string_view> line;
};

Place placeOf(std::string_view query, size_t offset) {
  Place place;
  size_t lineStart = 0;
  for (std::string_view line : core::SplitAt(query, '\n')) {
    size_t lineEnd = lineStart + line.size() + 1;
    if (lineEnd > offset) {
      place.line = line;
      break;
    }
    lineStart = lineEnd;
    place.row++;
  }
  place.column = offset - lineStart;
  return place;
}

// The offset of the first bracket that opens more than maxQueryNesting
// groups, or npos. Strings and comments hold no brackets.
size_t tooDeepAt(std::string_view query) {
  size_t depth = 0;
  for (size_t i = 0; i < query.size(); i++) {
    switch (query[i]) {
      case '(':
      case '[':
        if (++depth > maxQueryNesting) return i;
        break;
      case ')':
      case ']':
        if (depth > 0) depth--;
        break;
      case ';':
        while (i + 1 < query.size() && query[i + 1] != '\n') i++;
        break;
      case '"':
        for (i++; i < query.size() && query[i] != '"'; i++) {
          if (query[i] == '\\') i++;
        }
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string CleanScmQuery(std::string_view scm) {
  std::string out;
  out.reserve(scm.size());
  std::string_view rest = scm;
  while (!rest.empty()) {
    core::Decoded d = core::DecodeRune(rest);
    std::string_view bytes = rest.substr(0, d.size);
    rest.remove_prefix(d.size);
    bool valid = !(d.rune == core::RuneError && d.size == 1);
    if (valid && d.rune == byteOrderMark) continue;
    if (valid && core::IsSpace(d.rune) && d.rune != '\n' && d.rune != '\r' && d.rune != '\t') {
      out += ' ';
      continue;
    }
    out += bytes;
  }
  return std::string(trimSpace(out));
}

std::string QueryErrorText(std::string_view query, uint32_t errorOffset, TSQueryError errorType,
                           const TSLanguage* language) {
  if (errorType == TSQueryErrorLanguage) {
    return fmt::format("Incompatible language version {}. Expected minimum {}, maximum {}",
                       language ? LanguageAbiVersion(language) : 0, TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION,
                       TREE_SITTER_LANGUAGE_VERSION);
  }

  size_t offset = errorOffset;
  Place place = placeOf(query, offset);
  size_t row = place.row;
  size_t column = place.column;
  const std::optional<std::string_view>& errorLine = place.line;

  std::string label;
  std::string detail;
  switch (errorType) {
    case TSQueryErrorNodeType:
      label = "Invalid node type ";
      detail = nameAt(query, offset);
      break;
    case TSQueryErrorField:
      label = "Invalid field name ";
      detail = nameAt(query, offset);
      break;
    case TSQueryErrorCapture:
      label = "Invalid capture name ";
      detail = nameAt(query, offset);
      break;
    default:
      label = errorType == TSQueryErrorStructure ? "Impossible pattern:\n" : "Invalid syntax:\n";
      if (!errorLine || errorLine->empty()) {
        detail = "Unexpected EOF";
      } else {
        detail = fmt::format("{}\n{}^", *errorLine, std::string(column, ' '));
      }
      break;
  }
  return fmt::format("Query error at {}:{}. {}{}", row + 1, column + 1, label, detail);
}

MaybeError CheckQueryText(std::string_view query) {
  if (query.size() > maxQueryBytes) {
    return Error(fmt::format("query text is too long: {} bytes, at most {}", query.size(), maxQueryBytes));
  }
  size_t deep = tooDeepAt(query);
  if (deep == std::string_view::npos) return std::nullopt;
  Place place = placeOf(query, deep);
  return Error(fmt::format("Query error at {}:{}. Nesting deeper than {} levels", place.row + 1, place.column + 1,
                           maxQueryNesting));
}

}  // namespace tovra::syntax
