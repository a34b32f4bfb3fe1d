#include "core/strings.hpp"
#include "core/unicode.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tovra::core {
namespace {

TEST(ParseDecimal, TheWholeTextOrNothing) {
  const struct {
    const char* text;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"+5", 5},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // does not fit
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // a digit of another script
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(SplitAt, EverySeparatorEndsAPart) {
  const struct {
    const char* text;
    char separator;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", ' ', {""}},
      {"word", ' ', {"word"}},
      {"/save a b", ' ', {"/save", "a", "b"}},
      {"a  b ", ' ', {"a", "", "b", ""}},
      {"ctrl++", '+', {"ctrl", "", ""}},
      {"one\ntwo\n", '\n', {"one", "two", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAt(c.text, c.separator), c.want) << c.text;
}

// The script host's paths are cleaned as they are; the embedded files' paths
// as paths under "/", so that ".." cannot lead out of their root.
TEST(CleanPath, RelativeAbsoluteAndRooted) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"a/./b//c/", "a/b/c"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"../a", "../a"},
      {"../../a/../b", "../../b"},
      {"/", "/"},
      {"/../a", "/a"},
      {"///a//b/.", "/a/b"},
      {"/home/u/.config/tovra/../x.lua", "/home/u/.config/x.lua"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.path), c.want) << c.path;
}

// ASCII texts take a path of their own; both paths give what the Unicode
// case tables give, and keep invalid bytes.
TEST(CaseMapping, AsciiAndUnicodeTexts) {
  const struct {
    std::string_view text, lower, upper;
  } cases[] = {
      {"Ctrl+Rune[A]", "ctrl+rune[a]", "CTRL+RUNE[A]"},
      {"write @[`{~", "write @[`{~", "WRITE @[`{~"},
      {"", "", ""},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},
      {"a\xff" "B", "a\xff" "b", "A\xff" "B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLower(c.text), c.lower) << c.text;
    EXPECT_EQ(ToUpper(c.text), c.upper) << c.text;
  }
}

}  // namespace
}  // namespace tovra::core
