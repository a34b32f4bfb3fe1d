#include "core/strings.hpp"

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

}  // namespace
}  // namespace tovra::core
