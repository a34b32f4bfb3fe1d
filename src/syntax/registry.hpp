#pragma once
// The syntax language registry: tree-sitter parser libraries loaded at run
// time, with the highlight query of each language compiled against it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "core/error.hpp"

namespace tovra::syntax {

// A language's grammar ABI version. The 0.25 runtime asks it with
// ts_language_abi_version; the system's 0.20 runtime, the fallback, has only
// the older name.
inline uint32_t LanguageAbiVersion(const TSLanguage* language) {
#if TREE_SITTER_LANGUAGE_VERSION >= 15
  return ts_language_abi_version(language);
#else
  return ts_language_version(language);
#endif
}

// One registered language: the grammar from its parser library and the
// compiled highlight query (owned by the registry).
struct RegisteredLanguage {
  const TSLanguage* Language = nullptr;
  TSQuery* Query = nullptr;
};

// Registered languages by name. The compiled queries are released when the
// registry goes away at exit; the parser libraries stay loaded.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry();

  // Keeps `query` under `name` and returns true; when the name is already
  // registered the first registration stays, and false says the caller still
  // owns `query`.
  bool Add(std::string_view name, const TSLanguage* language, TSQuery* query);
  const RegisteredLanguage* Find(std::string_view name) const;

 private:
  std::map<std::string, RegisteredLanguage, std::less<>> languages_;
};

// Loads the parser library at `parserPath` (relative paths against the
// working directory), takes the language from its "tree_sitter_<langName>"
// function, compiles `queryScm` against it and adds both to `registry`.
MaybeError RegisterTreeSitterLang(Registry& registry, std::string_view langName, std::string_view parserPath,
                                  std::string_view queryScm);

// Removes byte-order marks and turns every white-space character other than
// line feed, carriage return and tab into a plain space; then trims.
std::string CleanScmQuery(std::string_view scm);

// What a query may be. The runtime compiles a query in time that grows with
// the square of its patterns (a MiB takes seconds) and parses nesting by
// recursion, so a huge or deeply nested text would stall start-up or
// overflow the stack. Real highlight queries are a few KiB, a dozen levels.
inline constexpr size_t maxQueryBytes = size_t{1} << 20;
inline constexpr size_t maxQueryNesting = 256;

// Refuses a cleaned query text that is longer than maxQueryBytes or opens
// more than maxQueryNesting groups at once, before the runtime sees it.
MaybeError CheckQueryText(std::string_view query);

// The text of a failed ts_query_new: `query` is the text that was compiled.
std::string QueryErrorText(std::string_view query, uint32_t errorOffset, TSQueryError errorType,
                           const TSLanguage* language);

}  // namespace tovra::syntax
