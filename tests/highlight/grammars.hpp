#pragma once
// The grammar fixtures: real tree-sitter grammars fetched and built by
// tests/fixtures/fetch-grammars into tests/fixtures/cache. The script runs
// once per test process; it is idempotent and takes a lock, so test
// processes may run it at the same time. When it fails, the tests that need
// a grammar fail with its output.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tovra::testing {

struct GrammarFixtures {
  bool Ready = false;
  std::string Problem;  // what went wrong, with the script's output
  std::string Cache;    // absolute folder of the built libraries

  std::string Library(const std::string& name) const { return Cache + "/" + name + ".so"; }
  std::string Highlights(const std::string& name) const {
    std::ifstream in(Cache + "/" + name + "/queries/highlights.scm", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

inline GrammarFixtures fetchGrammars() {
  GrammarFixtures g;
  std::string fixtures = std::string(TOVRA_SOURCE_DIR) + "/tests/fixtures";
  g.Cache = fixtures + "/cache";
  std::string command = "'" + fixtures + "/fetch-grammars' 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    int status = pclose(pipe);
    if (status != 0) {
      g.Problem = "tests/fixtures/fetch-grammars failed (the grammar fixtures need npm and a C "
                  "compiler):\n" + output;
      return g;
    }
  } else {
    g.Problem = "cannot run " + command;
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

// Fails the current test, with the reason, when the grammar fixtures are missing.
#define REQUIRE_GRAMMARS() \
  ASSERT_TRUE(::tovra::testing::Grammars().Ready) << ::tovra::testing::Grammars().Problem
