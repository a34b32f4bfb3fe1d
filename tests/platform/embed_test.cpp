#include "platform/embed/embed.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tovra::platform;

TEST(Embed, ServesTheLuaFolderByPath) {
  std::ifstream in(std::string(TOVRA_SOURCE_DIR) + "/src/script/lua/init.lua", std::ios::binary);
  std::stringstream onDisk;
  onDisk << in.rdbuf();
  for (const char* path : {"lua/init.lua", "./lua/init.lua", "lua//init.lua", "lua/../lua/init.lua"}) {
    auto content = embed::ReadFile(path);
    ASSERT_TRUE(content.has_value()) << path;
    EXPECT_EQ(*content, onDisk.str()) << path;
  }
  EXPECT_TRUE(embed::Exists("lua/init.lua"));
}

TEST(Embed, MissingFileIsAnError) {
  auto content = embed::ReadFile("lua/x.lua");
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error().Message(), "open lua/x.lua: file does not exist");
  EXPECT_FALSE(embed::Exists("init.lua"));
  EXPECT_FALSE(embed::Exists("lua"));
}
