#include "platform/embed/embed.hpp"

#include <gtest/gtest.h>

using namespace tovra::platform;

namespace {

const embed::File files[] = {
    {"lua/init.lua", "-- init\n"},
    {"lua/sub/mod.lua", "return 1\n"},
};

}  // namespace

TEST(Embed, ReadsByCleanedPath) {
  const struct {
    const char* path;
    const char* content;
  } cases[] = {
      {"lua/init.lua", "-- init\n"},
      {"./lua/init.lua", "-- init\n"},
      {"lua//init.lua", "-- init\n"},
      {"lua/../lua/init.lua", "-- init\n"},
      {"lua/sub/./mod.lua", "return 1\n"},
  };
  for (const auto& c : cases) {
    auto content = embed::ReadFile(files, c.path);
    ASSERT_TRUE(content.has_value()) << c.path;
    EXPECT_EQ(*content, c.content) << c.path;
    EXPECT_TRUE(embed::Exists(files, c.path)) << c.path;
  }
}

TEST(Embed, MissingFileIsAnError) {
  auto content = embed::ReadFile(files, "lua/x.lua");
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error().Message(), "open lua/x.lua: file does not exist");
  EXPECT_FALSE(embed::Exists(files, "init.lua"));
  EXPECT_FALSE(embed::Exists(files, "lua"));
  EXPECT_FALSE(embed::Exists({}, "lua/init.lua"));
}
