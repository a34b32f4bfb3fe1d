#include "script/embedded.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

// The program carries the script folder's files as they are on disk.
TEST(EmbeddedFiles, ServeTheLuaFolder) {
  const std::string onDisk = tovra::testing::TempDir::Get(TOVRA_SOURCE_DIR "/src/script/lua/init.lua");
  ASSERT_FALSE(onDisk.empty());
  auto content = tovra::platform::embed::ReadFile(tovra::script::EmbeddedFiles(), "lua/init.lua");
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, onDisk);
}
