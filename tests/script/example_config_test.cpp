// The example configuration installed with the documentation runs as a
// user's tovra.lua and does what its comments say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "editor/config.hpp"
#include "editor/model.hpp"
#include "platform/term/memory.hpp"
#include "script/extension.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tovra::editor;
using namespace tovra::script;
namespace fs = std::filesystem;

// Copies the shipped example to the path where the host looks for a user's script, under a
// temporary home, then starts model and host as the program would and reads the configuration
// back.
TEST(ExampleConfig, RunsAsTheUsersScriptWithoutAnError) {
  tovra::testing::TempHome homeFolder;
  const std::string home = homeFolder.path().string();
  // copy_file does not create missing folders and would throw without this line.
  fs::create_directories(home + "/.config/tovra");
  fs::copy_file(std::string(TOVRA_SOURCE_DIR) + "/doc/examples/tovra.lua", home + "/.config/tovra/tovra.lua");

  tovra::platform::term::MemoryScreen screen;
  std::unique_ptr<Model> model = NewModel(&screen);
  std::unique_ptr<ExtensionManager> host = NewExtensionManager(*model);

  // Checked first because a failing script keeps what ran before the failing line: right colours
  // alone would not show that the example ran to its end.
  EXPECT_EQ(tovra::buffer::String(model->BM.PaletteBuffer), "");
  const Config& config = model->Config;
  EXPECT_EQ(config.Colors.MainBackground, "#1e1e2e");
  EXPECT_EQ(config.Colors.CursorColor, "cornflowerblue");
  EXPECT_EQ(config.Colors.ErrorMsgForeground, "tomato");
  EXPECT_EQ(config.Colors.TabForegroundActive, "gold");
  EXPECT_EQ(config.Properties.GutterWidth, 5);
}

}  // namespace
