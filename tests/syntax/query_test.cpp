#include <gtest/gtest.h>

#include "syntax/registry.hpp"

using namespace tovra::syntax;

TEST(CleanScmQuery, NormalisesWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xEF\xBB\xBF(string) @s", "(string) @s"},      // byte-order mark at the start
      {"(pair\xEF\xBB\xBF) @p", "(pair) @p"},          // ... and inside
      {"(string)\f@s", "(string) @s"},                 // form feed
      {"(string)\xC2\xA0\xC2\xA0@s", "(string)  @s"},  // one space per no-break space
      {"(a)\xE2\x80\x83\xE3\x80\x80(b)", "(a)  (b)"},  // em space, ideographic space
      {"(a)\v(b)\xC2\x85(c)", "(a) (b) (c)"},          // vertical tab, U+0085
      {"\n\n  (string) @s \n\r\n\t", "(string) @s"},   // blank lines around
      {"(a)\n\t(b)\r\n(c)", "(a)\n\t(b)\r\n(c)"},      // LF, CR and tab kept inside
      {"\xC2\xA0 \xEF\xBB\xBF", ""},                   // nothing but white space
      {"(a \xFF\xFE)", "(a \xFF\xFE)"},                // invalid bytes kept
  };
  for (const Case& c : cases) EXPECT_EQ(CleanScmQuery(c.in), c.out) << c.in;
}

TEST(QueryErrorText, PlacesTheErrorAndNamesIt) {
  struct Case {
    std::string query;
    uint32_t offset;
    TSQueryError type;
    std::string text;
  } cases[] = {
      {"(string) @s\n(nosuch) @n", 13, TSQueryErrorNodeType, "Query error at 2:2. Invalid node type nosuch"},
      {"(a) @x\n(pair ke-y_2: (b))", 13, TSQueryErrorField, "Query error at 2:7. Invalid field name ke-y_2"},
      {"(a) @bad.name", 5, TSQueryErrorCapture, "Query error at 1:6. Invalid capture name bad"},
      // A quoted name runs to the next quote not escaped by an odd number of backslashes.
      {"(a)\n\"x\\\"y\\\\\" @s", 5, TSQueryErrorNodeType, "Query error at 2:2. Invalid node type x\\\"y\\\\"},
      {"\"open", 1, TSQueryErrorNodeType, "Query error at 1:2. Invalid node type open"},
      {"(a)\n(b (c))\n", 7, TSQueryErrorStructure, "Query error at 2:4. Impossible pattern:\n(b (c))\n   ^"},
      {"(a)\n((b)", 8, TSQueryErrorSyntax, "Query error at 2:5. Invalid syntax:\n((b)\n    ^"},
      // The offset at the very end: the last line holds it.
      {"(a", 2, TSQueryErrorSyntax, "Query error at 1:3. Invalid syntax:\n(a\n  ^"},
      // After a final line feed the last line is empty: Unexpected EOF.
      {"(a)\n", 4, TSQueryErrorSyntax, "Query error at 2:1. Invalid syntax:\nUnexpected EOF"},
      // Past the text no line holds the offset.
      {"(a)", 9, TSQueryErrorStructure, "Query error at 2:6. Impossible pattern:\nUnexpected EOF"},
      {"(a)", 1, TSQueryErrorNone, "Query error at 1:2. Invalid syntax:\n(a)\n ^"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryErrorText(c.query, c.offset, c.type, nullptr), c.text) << c.query;
  }
}

TEST(CheckQueryText, RefusesHugeAndDeeplyNestedTexts) {
  auto nested = [](size_t depth, std::string_view open, std::string_view close) {
    std::string q;
    for (size_t i = 0; i < depth; i++) q += open[i % open.size()];
    q += "(number)";
    for (size_t i = depth; i-- > 0;) q += close[i % close.size()];
    return q;
  };
  const std::string tooDeep = "Query error at 1:257. Nesting deeper than 256 levels";
  struct Case {
    std::string query, error;
  } cases[] = {
      {"(string) @s", ""},
      {nested(maxQueryNesting - 1, "([", ")]"), ""},  // with the innermost (number), 256 levels
      {nested(maxQueryNesting, "([", ")]"), tooDeep},
      {nested(100'000, "(", ")"), tooDeep},
      // Brackets in strings and comments open nothing; closing ones do not go below zero.
      {")]" + std::string(300, ')') + "\"" + std::string(300, '(') + "\" ;" + std::string(300, '[') + "\n(a)", ""},
      {"\"\\\"" + std::string(300, '(') + "\"", ""},
      // The place is found in lines like a compile error's.
      {"(a)\n  " + std::string(257, '['), "Query error at 2:259. Nesting deeper than 256 levels"},
      {std::string(maxQueryBytes, ' '), ""},
      {std::string(maxQueryBytes + 1, ' '), "query text is too long: " + std::to_string(maxQueryBytes + 1) +
                                                " bytes, at most " + std::to_string(maxQueryBytes)},
  };
  for (const Case& c : cases) {
    tovra::core::MaybeError error = CheckQueryText(c.query);
    EXPECT_EQ(error ? error->Message() : "", c.error) << c.query.substr(0, 80);
  }
}
