#pragma once
// Pieces shared by the script host's files.
#include <lua.hpp>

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

// Pushes the relative module searcher bound to `host`.
void pushExtensionSearcher(ExtensionManager& host);

// The script function tv.syntax.registerLang(language table).
int luaRegisterLanguage(lua_State* L);

}  // namespace tovra::script
