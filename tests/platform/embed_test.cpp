/*
 * Checks how embed::ReadFile finds a file in a table of paths and contents: the path asked for is
 * cleaned first and must then equal a whole entry, and otherwise the answer is an error.
 */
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
      {"lua/init.lua", "-- init\n"},        {"./lua/init.lua", "-- init\n"},  {"lua//init.lua", "-- init\n"},
      {"lua/../lua/init.lua", "-- init\n"}, {"../lua/init.lua", "-- init\n"},  // ".." stops at the set's root
      {"/lua/init.lua", "-- init\n"},       {"lua/init.lua/", "-- init\n"},   {"lua/sub/./mod.lua", "return 1\n"},
  };
  // For example, in lua/../lua/init.lua the ".." cancels the first lua, which leaves lua/init.lua,
  // the entry's own path.
  for (const auto& c : cases) {
    auto content = embed::ReadFile(files, c.path);
    ASSERT_TRUE(content.has_value()) << c.path;
    EXPECT_EQ(*content, c.content) << c.path;
  }
}

TEST(Embed, MissingFileIsAnError) {
  auto content = embed::ReadFile(files, "lua/x.lua");
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error().Message(), "open lua/x.lua: file does not exist");
  // Only whole paths from the root name a file; a folder is not one.
  EXPECT_FALSE(embed::ReadFile(files, "init.lua").has_value());
  EXPECT_FALSE(embed::ReadFile(files, "lua").has_value());
  // An empty table is valid input and gives the error result too.
  EXPECT_FALSE(embed::ReadFile({}, "lua/init.lua").has_value());
}
