#pragma once
// Small helpers for host functions written in C++ on a C Lua: the text of a
// value as `tostring` writes it, and raising a script error only after every
// C++ object of the call is gone (the interpreter unwinds with longjmp).
#include <optional>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace tovra::script {

// Pushes the text that Lua's own `tostring` gives for the value at `index`
// ("nil" for none or nil, a __tostring result when there is one).
void PushValueText(lua_State* L, int index);

// The string at `index` as a view into the interpreter's copy.
inline std::string_view StackString(lua_State* L, int index) {
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return s ? std::string_view(s, len) : std::string_view();
}

// Runs `body`, which returns an error text or nothing. On an error the text
// is raised as a script error with the caller's position in front, after the
// body's objects are destroyed. Argument checks that raise must come before.
template <class Body>
int RunRaisingErrors(lua_State* L, Body&& body) {
  bool failed = false;
  {
    std::optional<std::string> error = body();
    if (error) {
      luaL_where(L, 1);
      lua_pushlstring(L, error->data(), error->size());
      failed = true;
    }
  }
  if (failed) {
    lua_concat(L, 2);
    return lua_error(L);
  }
  return 0;
}

}  // namespace tovra::script
