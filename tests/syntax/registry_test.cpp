/*
 * Registers tree-sitter grammars from built shared libraries and checks what the registry keeps
 * and how each failure is worded. A registration passes through loading the library, finding the
 * language's symbol, cleaning and checking the query text, and compiling it, and the tests provoke
 * failures along that path. Each test uses its own Registry, and they all share the grammar
 * fixtures, which must be ready before any path is used.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>

#include "support/grammars.hpp"
#include "syntax/registry.hpp"

using namespace tovra::syntax;
using tovra::MaybeError;
using tovra::testing::Grammars;

namespace {

// Flattens success to an empty string, so one EXPECT_EQ covers both outcomes and prints the
// message when they differ.
std::string registerError(Registry& registry, std::string_view name, std::string_view path, std::string_view query) {
  MaybeError error = RegisterTreeSitterLang(registry, name, path, query);
  return error ? error->Message() : "";
}

// Changes the working directory for one test and puts it back.
class WorkingDirectory {
 public:
  // The old directory is saved before the change. If dir does not exist, current_path throws and
  // the process stays where it was.
  explicit WorkingDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // Runs on an early return from a failed ASSERT too, so later tests in the same process do not
  // inherit the directory.
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

}  // namespace

TEST(RegisterTreeSitterLang, RealGrammarWithItsOwnHighlightsRegisters) {
  // The macro returns from the function it stands in, so it belongs in the test body itself, ahead
  // of the first use of a fixture path.
  REQUIRE_GRAMMARS();
  Registry registry;
  std::string highlights = Grammars().Highlights("tree-sitter-json");
  // A missing file also reads as empty, so this stops the test before a blank query could be
  // registered in place of the real one.
  ASSERT_FALSE(highlights.empty());
  EXPECT_EQ(registerError(registry, "json", Grammars().Library("tree-sitter-json"), highlights), "");
  const RegisteredLanguage* kept = registry.Find("json");
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept->Language, nullptr);
  ASSERT_NE(kept->Query, nullptr);
  EXPECT_GT(ts_query_pattern_count(kept->Query), 0u);

  // Registering the name again compiles again; the first registration stays.
  EXPECT_EQ(registerError(registry, "json", Grammars().Library("tree-sitter-json"), "(number) @n"), "");
  EXPECT_EQ(registry.Find("json"), kept);
  // Comparing the query pointer as well rules out an entry that stayed in place but had its query
  // swapped for the new one.
  EXPECT_EQ(registry.Find("json")->Query, kept->Query);
}

TEST(RegisterTreeSitterLang, QueryWhiteSpaceIsCleanedBeforeCompiling) {
  REQUIRE_GRAMMARS();
  Registry registry;
  // Cleaning turns this into "(string) @string (number) @number": the outer line feeds and the
  // byte-order mark go, and the form feed and the no-break space become plain spaces.
  std::string query = "\n\n\xEF\xBB\xBF(string)\f@string\xC2\xA0(number) @number\n\n";
  EXPECT_EQ(registerError(registry, "json", Grammars().Library("tree-sitter-json"), query), "");
}

TEST(RegisterTreeSitterLang, QueryErrorsGiveTheirLabelAndPlace) {
  REQUIRE_GRAMMARS();
  Registry registry;
  std::string library = Grammars().Library("tree-sitter-json");
  // Places are line and column counted from 1, and point at the name itself. In the third query
  // the second line has "@missing" at column 23, so the name after the @ is at 24.
  struct Case {
    std::string query, text;
  } cases[] = {
      {"(string) @string\n  (nosuch_node) @x", "Query error at 2:4. Invalid node type nosuch_node"},
      {"(pair\n  nokey: (string)) @p", "Query error at 2:3. Invalid field name nokey"},
      {"(string) @s\n((number) @n (#eq? @n @missing))", "Query error at 2:24. Invalid capture name missing"},
      {"(string) @s\n(string (number)) @x", "Query error at 2:9. Impossible pattern:\n(string (number)) @x\n        ^"},
      {"(string) @s\n(number @n", "Query error at 2:9. Invalid syntax:\n(number @n\n        ^"},
  };
  for (const Case& c : cases) {
    MaybeError error = RegisterTreeSitterLang(registry, "json", library, c.query);
    ASSERT_TRUE(error.has_value()) << c.query;
    EXPECT_EQ(error->Message(), "failed to compile highlight query for json: " + c.text) << c.query;
    // The outer message adds the language name, while the cause holds the bare query error. The
    // null check must be an ASSERT, since the next line dereferences the cause.
    ASSERT_NE(error->Cause(), nullptr);
    EXPECT_EQ(error->Cause()->Message(), c.text);
  }
}

TEST(RegisterTreeSitterLang, HugeOrDeepQueriesAreRefusedBeforeCompiling) {
  REQUIRE_GRAMMARS();
  Registry registry;
  std::string library = Grammars().Library("tree-sitter-json");
  // Deep enough to overflow the runtime's recursive parser, and long enough
  // to keep it busy for minutes.
  std::string deep = std::string(100'000, '[') + "(number)" + std::string(100'000, ']');
  // Whole 12-byte patterns are added until the limit is passed, so the text is valid apart from
  // its size.
  std::string huge;
  while (huge.size() <= maxQueryBytes) huge += "(number) @n\n";
  for (const std::string& query : {deep, huge}) {
    MaybeError error = RegisterTreeSitterLang(registry, "json", library, query);
    ASSERT_TRUE(error.has_value());
    ASSERT_NE(error->Cause(), nullptr);
    EXPECT_EQ(error->Message(), "failed to compile highlight query for json: " + error->Cause()->Message());
    // The expected text comes from the same two steps in the same order. Cleaning first matters
    // for the huge query: its final line feed is trimmed, which lowers the byte count in the
    // message by one.
    EXPECT_EQ(CheckQueryText(CleanScmQuery(query))->Message(), error->Cause()->Message());
  }
}

// tree-sitter-c 0.24.1 is built for grammar ABI 15: the 0.25 runtime reads it,
// the system's 0.20 runtime (ABI 13 to 14) gives the version error with its
// own bounds.
TEST(RegisterTreeSitterLang, Abi15GrammarRegistersWhereTheRuntimeReadsIt) {
  REQUIRE_GRAMMARS();
  Registry registry;
  MaybeError error = RegisterTreeSitterLang(registry, "c", Grammars().Library("tree-sitter-c"),
                                            Grammars().Highlights("tree-sitter-c"));
  // The branch follows the header the test was compiled with, so one source fits both runtimes.
  if (TREE_SITTER_LANGUAGE_VERSION >= 15) {
    // The streamed message is evaluated only when the assertion fails, so an empty error is not
    // dereferenced.
    ASSERT_FALSE(error.has_value()) << error->Message();
    const RegisteredLanguage* kept = registry.Find("c");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(LanguageAbiVersion(kept->Language), 15u);
    EXPECT_GT(ts_query_pattern_count(kept->Query), 0u);
    return;
  }
  std::string text = fmt::format("Incompatible language version 15. Expected minimum {}, maximum {}",
                                 TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->Message(), "failed to compile highlight query for c: " + text);
  ASSERT_NE(error->Cause(), nullptr);
  EXPECT_EQ(error->Cause()->Message(), text);
  // A query that fails to compile must leave no entry behind under its name.
  EXPECT_EQ(registry.Find("c"), nullptr);
}

TEST(RegisterTreeSitterLang, LibraryFailures) {
  REQUIRE_GRAMMARS();
  Registry registry;
  std::string json = Grammars().Library("tree-sitter-json");
  EXPECT_EQ(registerError(registry, "nosuch", json, "(x)"), "symbol 'tree_sitter_nosuch' not found in " + json);
  // The name is used unchanged: no case folding, no NUL tricks.
  EXPECT_EQ(registerError(registry, "JSON", json, "(x)"), "symbol 'tree_sitter_JSON' not found in " + json);
  // The explicit length of 6 keeps the NUL and the x in the name; built from the bare literal, the
  // view would end at "json" and find a real symbol. The expected text adds its NUL as a char for
  // the same reason.
  EXPECT_EQ(registerError(registry, std::string_view("json\0x", 6), json, "(x)"),
            std::string("symbol 'tree_sitter_json") + '\0' + "x' not found in " + json);
  // Here the symbol is found, but the language pointer it returns is refused.
  EXPECT_EQ(registerError(registry, "null", Grammars().Library("null-language"), "(x)"),
            "invalid TSLanguage pointer returned for null");
  EXPECT_EQ(registry.Find("null"), nullptr);

  std::string missing = Grammars().Cache + "/no-such-parser.so";
  // Only the start is compared, as the rest is the system loader's own wording.
  EXPECT_TRUE(registerError(registry, "json", missing, "")
                  .starts_with("failed to load parser library at " + missing + ": " + missing))
      << registerError(registry, "json", missing, "");
}

TEST(RegisterTreeSitterLang, RelativePathIsResolvedAgainstTheWorkingDirectory) {
  REQUIRE_GRAMMARS();
  Registry registry;
  WorkingDirectory cwd(Grammars().Cache + "/tree-sitter-json");
  // From inside the tree-sitter-json folder this leads one level up, to the library beside it.
  EXPECT_EQ(registerError(registry, "json", "./../tree-sitter-json.so", "(string) @s"), "");

  // The message gives the absolute path with the doubled slash and the "." step folded away.
  std::string expected = Grammars().Cache + "/tree-sitter-json/sub/missing.so";
  EXPECT_TRUE(registerError(registry, "json", "sub//./missing.so", "")
                  .starts_with("failed to load parser library at " + expected + ": "))
      << registerError(registry, "json", "sub//./missing.so", "");
}
