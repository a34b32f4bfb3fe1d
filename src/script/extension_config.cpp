// The script functions tv.config.set and tv.config.reload, and the Lua
// tables behind the configuration's table parser.
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "editor/model.hpp"
#include "script/extension_internal.hpp"
#include "script/lua_helpers.hpp"
#include "script/table.hpp"
#include "syntax/registry.hpp"

namespace tovra::script {

using editor::Colors;
using editor::Config;
using editor::Model;
using editor::Properties;
using editor::snakeToCamel;

namespace {

// The widest gutter and the most spaces for one tab key that a script can
// set. Larger values (10^15, infinity) would make every frame or key press
// allocate without bound; values below 0 mean nothing.
constexpr int64_t maxGutterWidth = 1000;
constexpr int64_t maxTabWidthSpaces = 1000;

TableValue valueAt(lua_State* L, int index);

// A Lua table seen through the table reader's Table interface. It holds a
// registry reference, so it stays valid wherever the table sits on the stack.
class LuaTable : public Table {
 public:
  LuaTable(lua_State* L, int index) : L_(L) {
    lua_pushvalue(L, index);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~LuaTable() override { luaL_unref(L_, LUA_REGISTRYINDEX, ref_); }
  LuaTable(const LuaTable&) = delete;
  LuaTable& operator=(const LuaTable&) = delete;

  TableValue RawGet(std::string_view key) const override {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, ref_);
    lua_pushlstring(L_, key.data(), key.size());
    lua_rawget(L_, -2);
    TableValue value = valueAt(L_, -1);
    lua_pop(L_, 2);
    return value;
  }

 private:
  lua_State* L_;
  int ref_;
};

TableValue valueAt(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE:
      return TableValue::Nil();
    case LUA_TBOOLEAN:
      return TableValue::Of(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER:
      return TableValue::Of(static_cast<double>(lua_tonumber(L, index)));
    case LUA_TSTRING:
      return TableValue::Of(std::string(StackString(L, index)));
    case LUA_TTABLE:
      return TableValue::Of(std::shared_ptr<const Table>(std::make_shared<LuaTable>(L, index)));
    default:
      return TableValue::Other();
  }
}

void clampProperties(Properties& p) {
  p.GutterWidth = std::clamp<int64_t>(p.GutterWidth, 0, maxGutterWidth);
  p.TabWidthSpaces = std::clamp<int64_t>(p.TabWidthSpaces, 0, maxTabWidthSpaces);
}

// Whether a value of this kind can be stored in a field of type Member.
template <class Member>
bool valueSuits(const TableValue& value) {
  if constexpr (std::is_same_v<Member, bool>) {
    return value.Kind == TableValue::KindBoolean;
  } else if constexpr (std::is_integral_v<Member> && std::is_signed_v<Member>) {
    // NaN has no integer value.
    return value.Kind == TableValue::KindNumber && truncateNumber<Member>(value.Number).has_value();
  } else if constexpr (std::is_floating_point_v<Member>) {
    return value.Kind == TableValue::KindNumber;
  } else if constexpr (std::is_same_v<Member, std::string>) {
    return value.Kind == TableValue::KindString;
  } else {
    return false;
  }
}

bool isPropertyName(std::string_view name) {
  return std::apply([&](const auto&... field) { return ((field.Name == name) || ...); }, Properties::Fields);
}

// Sets the property `name` when the value suits it; false otherwise.
bool setProperty(Properties& properties, std::string_view name, const TableValue& value) {
  bool set = false;
  std::apply(
      [&](const auto&... field) {
        (
            [&](auto& member) {
              using Member = std::remove_cvref_t<decltype(member)>;
              if (set || field.Name != name || !valueSuits<Member>(value)) return;
              detail::setFieldFromValue(member, value);
              set = true;
            }(properties.*(field.Pointer)),
            ...);
      },
      Properties::Fields);
  return set;
}

int luaHandleSet(lua_State* L) { return HandleSet(boundHost(L), L); }

int luaReload(lua_State* L) {
  ReloadConfig(boundHost(L).M);
  return 0;
}

}  // namespace

std::expected<Colors, Error> parseColors(const Table& table) {
  Colors colors;
  if (MaybeError error = parseStructTable(&colors, table)) return std::unexpected(*error);
  return colors;
}

std::expected<Properties, Error> parseProperties(const Table& table) {
  Properties properties;
  if (MaybeError error = parseStructTable(&properties, table)) return std::unexpected(*error);
  return properties;
}

int HandleSet(ExtensionManager& host, lua_State* L) {
  size_t keyLength = 0;
  const char* keyData = luaL_checklstring(L, 1, &keyLength);
  std::string_view key(keyData, keyLength);
  Config& config = host.M->Config;

  if (key == "colors" || key == "properties") {
    luaL_checktype(L, 2, LUA_TTABLE);
    return RunRaisingErrors(L, [&]() -> std::optional<std::string> {
      LuaTable table(L, 2);
      if (key == "colors") {
        auto colors = parseColors(table);
        if (!colors) return colors.error().Message();
        config.Colors = std::move(*colors);
      } else {
        auto properties = parseProperties(table);
        if (!properties) return properties.error().Message();
        config.Properties = *properties;
        clampProperties(config.Properties);
      }
      ReloadConfig(host.M);
      return std::nullopt;
    });
  }

  // The value is read only for a key that names a property, so a missing
  // value is an argument error only then.
  bool known = isPropertyName(snakeToCamel(key));
  if (known) luaL_checkany(L, 2);
  return RunRaisingErrors(L, [&]() -> std::optional<std::string> {
    if (known && setProperty(config.Properties, snakeToCamel(key), valueAt(L, 2))) {
      clampProperties(config.Properties);
      ReloadConfig(host.M);
      return std::nullopt;
    }
    return fmt::format("unknown config key: {}", key);
  });
}

void GetConfigTable(ExtensionManager& host) {
  lua_newtable(host.L);
  pushHostFunction(host, luaHandleSet);
  lua_setfield(host.L, -2, "set");
  pushHostFunction(host, luaReload);
  lua_setfield(host.L, -2, "reload");
}

void GetSyntaxTable(ExtensionManager& host) {
  lua_newtable(host.L);
  pushHostFunction(host, luaRegisterLanguage);
  lua_setfield(host.L, -2, "registerLang");
}

}  // namespace tovra::script
