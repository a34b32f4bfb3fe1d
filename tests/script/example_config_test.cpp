// The example configuration installed with the documentation runs as a
// user's tovra.lua and does what its comments say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "editor/config.hpp"
#include "script/extension.hpp"
#include "editor/model.hpp"
#include "platform/term/memory.hpp"

namespace {

using namespace tovra::editor;
using namespace tovra::script;
namespace fs = std::filesystem;

TEST(ExampleConfig, RunsAsTheUsersScriptWithoutAnError) {
  char pattern[] = "/tmp/tovra-example-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string home = pattern;
  fs::create_directories(home + "/.config/tovra");
  fs::copy_file(std::string(TOVRA_SOURCE_DIR) + "/doc/tovra.lua", home + "/.config/tovra/tovra.lua");
  std::optional<std::string> savedHome;
  if (const char* saved = std::getenv("HOME")) savedHome = saved;
  setenv("HOME", home.c_str(), 1);

  tovra::platform::term::MemoryScreen screen;
  std::unique_ptr<Model> model = NewModel(&screen);
  std::unique_ptr<ExtensionManager> host = NewExtensionManager(*model);

  if (savedHome) setenv("HOME", savedHome->c_str(), 1);
  else unsetenv("HOME");
  fs::remove_all(home);

  EXPECT_EQ(tovra::buffer::String(model->BM.PaletteBuffer), "");
  const Config& config = model->Config;
  EXPECT_EQ(config.Colors.MainBackground, "#1e1e2e");
  EXPECT_EQ(config.Colors.LineNumberForeground, "gray");
  EXPECT_EQ(config.Colors.ErrorMsgForeground, "tomato");
  EXPECT_EQ(config.Properties.GutterWidth, 5);
  EXPECT_TRUE(config.Properties.TabSpaces);
  EXPECT_EQ(config.Properties.TabWidthSpaces, 4);
}

}  // namespace
