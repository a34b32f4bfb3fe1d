#include "script/embedded.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// The program carries the script folder's files as they are on disk.
TEST(EmbeddedFiles, ServeTheLuaFolder) {
  std::ifstream in(std::string(TOVRA_SOURCE_DIR) + "/src/script/lua/init.lua", std::ios::binary);
  std::stringstream onDisk;
  onDisk << in.rdbuf();
  ASSERT_FALSE(onDisk.str().empty());
  auto content = tovra::platform::embed::ReadFile(tovra::script::EmbeddedFiles(), "lua/init.lua");
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, onDisk.str());
}
