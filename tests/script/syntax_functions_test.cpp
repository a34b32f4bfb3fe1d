// tv.syntax.registerLang through the real script host.
#include <gtest/gtest.h>

#include "editor/model.hpp"
#include "script/extension.hpp"
#include "support/grammars.hpp"
#include "support/model_on_screen.hpp"

using namespace tovra;
using tovra::testing::Grammars;

namespace {

// Runs short Lua scripts against a real extension manager and checks the exact error text that
// comes back. The constructor installs the script API, so a test can go straight to run(), which
// loads a script and reduces its outcome to one string. Paths and queries pass through quoted()
// before they are pasted into the script. The host lives as long as the test, so a language
// registered by one run() is still there for the next.
class RegisterLang : public ::testing::Test {
 protected:
  RegisterLang() : host(*world.model) { host.registerAPI(); }

  // Runs a script text; the error text without its traceback, or "" on success.
  std::string run(const std::string& source) {
    core::MaybeError error = host.LoadString("test", source);
    // An empty MaybeError means success, so comparing with "" also asserts that the script's own
    // assert calls held.
    if (!error) return "";
    std::string text = error->Message();
    // Without a traceback, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find("\nstack traceback:\n"));
  }

  // A Lua string literal for `text`.
  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      // A raw line break would end a Lua string literal with a syntax error, so it becomes a
      // backslash and an n. This also keeps a many-line query on one script line, and the expected
      // ":1:" prefix depends on that.
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  }

  // Must stay declared above host: members are built in this order and destroyed in reverse, and
  // host is constructed from world's model.
  tovra::testing::ModelOnScreen world{40, 8, tovra::testing::ModelOnScreen::Start::BeforeStartUp};
  script::ExtensionManager host;
};

}  // namespace

TEST_F(RegisterLang, PlainAndMethodCallsBehaveAlike) {
  REQUIRE_GRAMMARS();
  std::string language = "{name = 'json', parser_path = " + quoted(Grammars().Library("tree-sitter-json")) +
                         ", query = " + quoted(Grammars().Highlights("tree-sitter-json")) + "}";
  EXPECT_EQ(host.Languages.Find("json"), nullptr);
  EXPECT_EQ(run("tv.syntax.registerLang(" + language + ")"), "");
  // The language is kept by the host that ran the script.
  const syntax::RegisteredLanguage* kept = host.Languages.Find("json");
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept->Query, nullptr);
  // The colon passes tv.syntax itself as a hidden first argument. This also registers json a
  // second time, which must succeed.
  EXPECT_EQ(run("tv.syntax:registerLang(" + language + ")"), "");
  EXPECT_EQ(run("local n = select('#', tv.syntax.registerLang(" + language + ")) assert(n == 0)"), "");

  // Lua turns the \n into a line break inside the query. Its second line is " (nosuch) @x": a
  // space, the parenthesis, then the name at column 3, hence "2:3" below.
  std::string bad = "{name = 'json', parser_path = " + quoted(Grammars().Library("tree-sitter-json")) +
                    ", query = '(string) @s\\n (nosuch) @x'}";
  std::string text =
      "failed to register language json: failed to compile highlight query for json: "
      "Query error at 2:3. Invalid node type nosuch";
  EXPECT_EQ(run("tv.syntax.registerLang(" + bad + ")"), "<string>:1: " + text);
  EXPECT_EQ(run("\ntv.syntax:registerLang(" + bad + ")"), "<string>:2: " + text);
}

TEST_F(RegisterLang, ArgumentErrors) {
  REQUIRE_GRAMMARS();
  std::string json = quoted(Grammars().Library("tree-sitter-json"));
  // Shared by the cases that do pass a table but lack a usable name or path; the text 'nil' counts
  // as no name.
  std::string fields = "bad argument #1 to 'registerLang' (expected table with 'name' and 'parser_path' fields)";
  struct Case {
    std::string call, error;
  } cases[] = {
      {"tv.syntax.registerLang('json')", "bad argument #1 to 'registerLang' (table expected, got string)"},
      {"tv.syntax.registerLang()", "bad argument #1 to 'registerLang' (table expected, got no value)"},
      {"tv.syntax:registerLang(5)", "bad argument #1 to 'registerLang' (table expected, got number)"},
      {"tv.syntax.registerLang{name = '', parser_path = " + json + "}", fields},
      {"tv.syntax.registerLang{name = 'nil', parser_path = " + json + "}", fields},
      {"tv.syntax.registerLang{name = 'json'}", fields},
      {"tv.syntax.registerLang{name = 'json', parser_path = ''}", fields},
      {"tv.syntax:registerLang{parser_path = " + json + "}", fields},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.call), "<string>:1: " + c.error) << c.call;
}

TEST_F(RegisterLang, EntriesAreTurnedIntoTextLikeTostring) {
  REQUIRE_GRAMMARS();
  // A number name forms the symbol from its text; an absent query is the text "nil".
  std::string json = quoted(Grammars().Library("tree-sitter-json"));
  EXPECT_EQ(run("tv.syntax.registerLang{name = 12, parser_path = " + json + "}"),
            "<string>:1: failed to register language 12: symbol 'tree_sitter_12' not found in " +
                Grammars().Library("tree-sitter-json"));
  EXPECT_EQ(run("tv.syntax.registerLang{name = 'json', parser_path = " + json + "}"),
            "<string>:1: failed to register language json: failed to compile highlight query for "
            "json: Query error at 1:1. Invalid syntax:\nnil\n^");
  // The name is a table whose __tostring yields "json", so the symbol is found as for a plain
  // string.
  EXPECT_EQ(run("local name = setmetatable({}, {__tostring = function() return 'json' end})\n"
                "tv.syntax.registerLang{name = name, parser_path = " +
                json + ", query = '(number) @n'}"),
            "");
  // A table that names the language is argument 1 even with more arguments.
  EXPECT_EQ(run("tv.syntax.registerLang({name = 'json', parser_path = " + json + ", query = '(number) @n'}, 'extra')"),
            "");
}

TEST_F(RegisterLang, LibraryThatCannotBeOpenedNamesTheAbsolutePath) {
  std::string error = run("tv.syntax.registerLang{name = 'x', parser_path = 'no/such.so', query = ''}");
  std::string absolute = std::filesystem::current_path().string() + "/no/such.so";
  // Only the start is compared, since the reason after the path comes from the system's loader.
  EXPECT_TRUE(error.starts_with("<string>:1: failed to register language x: failed to load parser library at " +
                                absolute + ": "))
      << error;
}
