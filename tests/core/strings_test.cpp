#include "core/strings.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tovra::core
