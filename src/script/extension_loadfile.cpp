// Compiling script files from disk.
#include <string_view>

#include "platform/file/file.hpp"
#include "script/extension_internal.hpp"

namespace tovra::script {

std::string cannotOpenText(const std::string& path, const Error& failure) {
  return "cannot open " + path + ": " + failure.Message();
}

int loadScriptFile(lua_State* L, const std::string& path) {
  auto text = platform::file::ReadWholeFile(path);
  if (!text) {
    std::string message = cannotOpenText(path, text.error());
    lua_pushlstring(L, message.data(), message.size());
    return LUA_ERRFILE;
  }
  std::string_view code = *text;
  // An interpreter line ("#!/usr/bin/lua") is dropped; its line feed stays,
  // so that line numbers count as in the file.
  if (code.starts_with('#')) {
    size_t lineEnd = code.find('\n');
    code = lineEnd == std::string_view::npos ? std::string_view() : code.substr(lineEnd);
  }
  std::string chunkName = "@" + path;
  return luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str());
}

}  // namespace tovra::script
