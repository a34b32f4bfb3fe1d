// The module searcher that finds modules beside the running script, on disk
// or in the embedded file set.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/embed/embed.hpp"
#include "script/embedded.hpp"
#include "script/extension_internal.hpp"
#include "script/extension_paths.hpp"
#include "script/lua_helpers.hpp"

namespace tovra::script {

using editor::Model;

namespace {

// 'ui.colors' gives 'ui/colors.lua'.
std::string relativeFileName(std::string_view module) {
  std::string name(module);
  std::replace(name.begin(), name.end(), '.', '/');
  return name + ".lua";
}

std::string joinNotes(const std::vector<std::string>& notes) {
  std::string joined = "\n\t";
  for (size_t i = 0; i < notes.size(); i++) {
    if (i > 0) joined += "\n\t";
    joined += notes[i];
  }
  return joined;
}

// Leaves on the stack the compiled module, or the not-found notes for
// `require`; returns an error text to raise instead.
std::optional<std::string> searchModule(ExtensionManager& host, std::string_view module) {
  lua_State* L = host.L;
  std::string relative = relativeFileName(module);
  std::vector<std::string> notes;

  if (!host.currentDiskDir.empty()) {
    std::string path = joinPath(host.currentDiskDir, relative);
    // A NUL byte would make the loader open a different file.
    if (path.find('\0') == std::string::npos) {
      if (loadScriptFile(L, path) == 0) return std::nullopt;
      lua_pop(L, 1);  // missing or not compiling: noted, and the search goes on
    }
    notes.push_back("no relative file: " + path);
  }

  if (!host.currentEmbedDir.empty()) {
    std::string path = joinPath(host.currentEmbedDir, relative);
    if (auto content = platform::embed::ReadFile(EmbeddedFiles(), path)) {
      std::string chunkName = "@" + path;
      if (luaL_loadbuffer(L, content->data(), content->size(), chunkName.c_str()) == 0) {
        return std::nullopt;
      }
      std::string compileError(StackString(L, -1));
      lua_pop(L, 1);
      return fmt::format("failed to compile embedded module {}: {}", module, compileError);
    }
    notes.push_back("no relative embed file: " + path);
  }

  std::string message = joinNotes(notes);
  lua_pushlstring(L, message.data(), message.size());
  return std::nullopt;
}

int extensionSearcher(lua_State* L) {
  ExtensionManager& host = boundHost(L);
  size_t length = 0;
  const char* module = luaL_checklstring(L, 1, &length);
  RunRaisingErrors(L, [&]() -> std::optional<std::string> {
    if (host.L == nullptr) return "lua state is closed";
    return searchModule(host, std::string_view(module, length));
  });
  return 1;  // the compiled module or the notes
}

}  // namespace

void pushExtensionSearcher(ExtensionManager& host) { pushHostFunction(host, extensionSearcher); }

}  // namespace tovra::script
