#pragma once
// The script host run for real: scripts in a temporary HOME, a model on a
// MemoryScreen, and what the scripts did to the configuration, the message
// line and the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <memory>
#include <string>

#include "editor/model.hpp"
#include "platform/term/memory.hpp"
#include "script/extension.hpp"
#include "support/temp_dir.hpp"

namespace tovra::testing {

class ScriptHost : public ::testing::Test {
 protected:
  void TearDown() override { host.reset(); }

  std::string scriptDir() const { return home + "/.config/tovra"; }
  std::string scriptPath() const { return scriptDir() + "/tovra.lua"; }

  void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void writeUserScript(const std::string& content) { writeFile(scriptPath(), content); }

  void start() {
    model = editor::NewModel(&screen);
    host = script::NewExtensionManager(*model);
  }
  // The palette buffer's whole text: the message the start-up left.
  std::string message() const { return tovra::buffer::String(model->BM.PaletteBuffer); }

  // Runs a script text on the started host: its error without the traceback, or "".
  std::string run(const std::string& source) {
    tovra::MaybeError error = host->LoadString("test", source);
    if (!error) return "";
    return error->Message().substr(0, error->Message().find("\nstack traceback:\n"));
  }
  // A global of the host's state as text ("nil" when it is not a string).
  std::string global(const char* name) {
    lua_getglobal(host->L, name);
    std::string value = lua_isstring(host->L, -1) ? lua_tostring(host->L, -1) : "nil";
    lua_pop(host->L, 1);
    return value;
  }

  tovra::testing::TempHome homeFolder;
  const std::string home = homeFolder.path().string();
  tovra::platform::term::MemoryScreen screen{200, 24};
  std::unique_ptr<editor::Model> model;
  std::unique_ptr<script::ExtensionManager> host;
};

}  // namespace tovra::testing
