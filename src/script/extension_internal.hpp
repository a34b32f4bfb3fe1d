#pragma once
// Pieces shared by the script host's files.
#include <lua.hpp>

#include <string>

#include "script/extension.hpp"

namespace tovra::script {

// Pushes `fn` as a host function bound to `host` (its first upvalue).
inline void pushHostFunction(ExtensionManager& host, lua_CFunction fn) {
  lua_pushlightuserdata(host.L, &host);
  lua_pushcclosure(host.L, fn, 1);
}

// The host a bound host function was made for.
inline ExtensionManager& boundHost(lua_State* L) {
  return *static_cast<ExtensionManager*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Compiles a script file like luaL_loadfile (the chunk named by the path, a
// first line beginning with "#" skipped), leaving the function or the error
// text on the stack and answering 0 or Lua's error status. Only a regular
// file is read, and opening one never waits for a writer.
int loadScriptFile(lua_State* L, const std::string& path);

// The text of loadScriptFile's error for a file that could not be read.
std::string cannotOpenText(const std::string& path, const Error& failure);

// Pushes the relative module searcher bound to `host`.
void pushExtensionSearcher(ExtensionManager& host);

// Guards the standard library against scripts: reads of standard input and
// terminals, writes to standard output and terminals, os.exit and
// debug.sethook are refused; print writes to the message line.
void installGuards(ExtensionManager& host);

// The script function tv.syntax.registerLang(language table).
int luaRegisterLanguage(lua_State* L);

}  // namespace tovra::script
