// The script function tv.syntax.registerLang.
#include <fmt/format.h>

#include "script/extension_internal.hpp"
#include "script/lua_helpers.hpp"
#include "syntax/registry.hpp"

namespace tovra::script {

namespace {

// Whether the table at `index` has a non-nil "name" entry (raw lookup).
bool hasNameEntry(lua_State* L, int index) {
  lua_pushliteral(L, "name");
  lua_rawget(L, index);
  bool has = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return has;
}

// Pushes the text of the table's entry `key` (raw lookup; "nil" when absent).
void pushEntryText(lua_State* L, int table, const char* key) {
  lua_pushstring(L, key);
  lua_rawget(L, table);
  PushValueText(L, -1);
  lua_remove(L, -2);
}

bool isMissing(std::string_view text) { return text.empty() || text == "nil"; }

}  // namespace

int luaRegisterLanguage(lua_State* L) {
  // In the method-call form tv.syntax:registerLang{...} argument 1 is tv.syntax.
  int arg = 1;
  if (lua_gettop(L) >= 2 && lua_istable(L, 1) && !hasNameEntry(L, 1)) arg = 2;
  luaL_checktype(L, arg, LUA_TTABLE);

  pushEntryText(L, arg, "name");
  pushEntryText(L, arg, "parser_path");
  pushEntryText(L, arg, "query");
  int top = lua_gettop(L);
  if (isMissing(StackString(L, top - 2)) || isMissing(StackString(L, top - 1))) {
    return luaL_argerror(L, arg, "expected table with 'name' and 'parser_path' fields");
  }

  return RunRaisingErrors(L, [&]() -> std::optional<std::string> {
    std::string_view name = StackString(L, top - 2);
    MaybeError error =
        syntax::RegisterTreeSitterLang(boundHost(L).Languages, name, StackString(L, top - 1), StackString(L, top));
    if (!error) return std::nullopt;
    return fmt::format("failed to register language {}: {}", name, error->Message());
  });
}

}  // namespace tovra::script
