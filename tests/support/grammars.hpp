#pragma once
// The grammar fixtures: real tree-sitter grammars fetched and built by
// tests/fixtures/fetch-grammars into tests/fixtures/cache. Under ctest the
// script runs once, as the set-up test of the "grammars" fixture, and the
// test programs only read what it wrote (TOVRA_GRAMMARS_FETCHED is set);
// a test program run by hand runs the script itself (it is idempotent and
// takes a lock). When the npm registry cannot be reached and the package
// cache lacks the grammars, the tests that need one are skipped, saying so;
// any other failure fails them with the script's output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/command.hpp"
#include "support/temp_dir.hpp"

namespace tovra::testing {

struct GrammarFixtures {
  bool Ready = false;
  bool Unreachable = false;  // the registry could not be reached: skip, do not fail
  std::string Problem;       // why they are not ready, with the script's output
  std::string Cache;         // absolute folder of the built libraries

  std::string Library(const std::string& name) const { return Cache + "/" + name + ".so"; }
  std::string Highlights(const std::string& name) const {
    return TempDir::Get(Cache + "/" + name + "/queries/highlights.scm");
  }
};

inline std::string runFetchScript(const std::string& fixtures, GrammarFixtures& g) {
  std::string command = "'" + fixtures + "/fetch-grammars' 2>&1";
  int status = -1;
  std::string output = RunCapture(command, &status);
  if (status == -1) {
    g.Problem = "cannot run " + command;
    return output;
  }
  if (status != 0) {
    g.Problem =
        "tests/fixtures/fetch-grammars failed (the grammar fixtures need npm and a C "
        "compiler):\n" +
        output;
  }
  return output;
}

inline GrammarFixtures fetchGrammars() {
  GrammarFixtures g;
  std::string fixtures = std::string(TOVRA_SOURCE_DIR) + "/tests/fixtures";
  g.Cache = fixtures + "/cache";
  std::string output;
  if (std::getenv("TOVRA_GRAMMARS_FETCHED") == nullptr) {
    output = runFetchScript(fixtures, g);
    if (!g.Problem.empty()) return g;
  }
  std::string status = TempDir::Get(g.Cache + "/status");
  if (status.starts_with("unreachable\n")) {
    g.Unreachable = true;
    g.Problem = "no grammar fixtures: " + status.substr(status.find('\n') + 1) +
                "To run these tests without the registry, set TOVRA_NPM_CACHE to a folder with "
                "the pinned tarballs, filled where the registry can be reached by "
                "'TOVRA_NPM_CACHE=folder scripts/fetch-npm-package --all'.";
    return g;
  }
  if (status != "ready\n") {
    g.Problem = "tests/fixtures/fetch-grammars left no status in " + g.Cache + ":\n" + output;
    return g;
  }
  for (const char* name : {"tree-sitter-json", "tree-sitter-c", "null-language"}) {
    if (!std::filesystem::exists(g.Library(name))) {
      g.Problem = "fetch-grammars did not build " + g.Library(name) + ":\n" + output;
      return g;
    }
  }
  g.Ready = true;
  return g;
}

inline const GrammarFixtures& Grammars() {
  static const GrammarFixtures grammars = fetchGrammars();
  return grammars;
}

}  // namespace tovra::testing

// Skips the current test when the registry could not be reached for the
// grammar fixtures, and fails it, with the reason, when they are missing
// for any other reason.
#define REQUIRE_GRAMMARS()                                                            \
  do {                                                                                \
    const ::tovra::testing::GrammarFixtures& fixtures = ::tovra::testing::Grammars(); \
    if (fixtures.Unreachable) GTEST_SKIP() << fixtures.Problem;                       \
    ASSERT_TRUE(fixtures.Ready) << fixtures.Problem;                                  \
  } while (false)
