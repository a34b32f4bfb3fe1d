// Registering tree-sitter languages from parser libraries loaded at run time.
#include "syntax/registry.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <system_error>

#include "core/strings.hpp"
#include "syntax/load_symbol.h"

namespace tovra::syntax {

Registry::~Registry() {
  for (auto& [name, lang] : languages_) ts_query_delete(lang.Query);
}

bool Registry::Add(std::string_view name, const TSLanguage* language, TSQuery* query) {
  auto [it, inserted] = languages_.try_emplace(std::string(name), RegisteredLanguage{language, query});
  return inserted;
}

const RegisteredLanguage* Registry::Find(std::string_view name) const {
  auto it = languages_.find(name);
  return it == languages_.end() ? nullptr : &it->second;
}

namespace {

using LanguageFunction = const TSLanguage* (*)();

// The path made absolute against the working directory and cleaned; the path
// unchanged when that fails.
std::string absoluteLibraryPath(std::string_view parserPath) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(parserPath), ec);
  if (ec) return std::string(parserPath);
  return core::CleanPath(absolute.string());
}

bool versionSupported(const TSLanguage* language) {
  uint32_t version = LanguageAbiVersion(language);
  return version >= TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION && version <= TREE_SITTER_LANGUAGE_VERSION;
}

// Compiles the cleaned query; the error names the query's fault. A language
// whose ABI this runtime does not read is refused before the runtime touches
// its tables.
std::expected<TSQuery*, Error> compileQuery(const TSLanguage* language, std::string_view queryScm) {
  if (!versionSupported(language)) {
    return std::unexpected(Error(QueryErrorText({}, 0, TSQueryErrorLanguage, language)));
  }
  std::string query = CleanScmQuery(queryScm);
  if (MaybeError refused = CheckQueryText(query)) return std::unexpected(*refused);
  uint32_t errorOffset = 0;
  TSQueryError errorType = TSQueryErrorNone;
  TSQuery* compiled =
      ts_query_new(language, query.data(), static_cast<uint32_t>(query.size()), &errorOffset, &errorType);
  if (compiled == nullptr) {
    return std::unexpected(Error(QueryErrorText(query, errorOffset, errorType, language)));
  }
  return compiled;
}

}  // namespace

MaybeError RegisterTreeSitterLang(Registry& registry, std::string_view langName, std::string_view parserPath,
                                  std::string_view queryScm) {
  std::string libraryPath = absoluteLibraryPath(parserPath);
  // A path or name with a NUL byte would name a different file or symbol.
  bool hasNul = libraryPath.find('\0') != std::string::npos;
  void* library = hasNul ? nullptr : dlopen(libraryPath.c_str(), RTLD_NOW);
  if (library == nullptr) {
    const char* loaderError = hasNul ? "path contains a NUL byte" : dlerror();
    return Error(fmt::format("failed to load parser library at {}: {}", libraryPath,
                             loaderError ? loaderError : "unknown error"));
  }
  // The library stays loaded: languages and queries point into it.

  std::string symbol = "tree_sitter_" + std::string(langName);
  void* address = langName.find('\0') == std::string_view::npos ? load_symbol(library, symbol.c_str()) : nullptr;
  if (address == nullptr) {
    return Error(fmt::format("symbol 'tree_sitter_{}' not found in {}", langName, libraryPath));
  }

  const TSLanguage* language = reinterpret_cast<LanguageFunction>(address)();
  if (language == nullptr) {
    return Error(fmt::format("invalid TSLanguage pointer returned for {}", langName));
  }

  auto query = compileQuery(language, queryScm);
  if (!query) {
    return Error(fmt::format("failed to compile highlight query for {}: {}", langName, query.error().Message()),
                 query.error());
  }
  if (!registry.Add(langName, language, *query)) ts_query_delete(*query);
  return std::nullopt;
}

}  // namespace tovra::syntax
