// The script host: the Lua state, running scripts in protected mode, and the
// start-up sequence.
#include "script/extension.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

#include "editor/model.hpp"
#include "editor/palette.hpp"
#include "platform/embed/embed.hpp"
#include "script/embedded.hpp"
#include "script/extension_internal.hpp"
#include "script/extension_paths.hpp"
#include "script/lua_helpers.hpp"

namespace tovra::script {

using editor::Model;

namespace {

// Scripts share one heap with a fixed budget, so a runaway script (a string
// grown without end, say) gets Lua's "not enough memory" error instead of
// exhausting the machine. A run also has a time budget, checked by a hook
// every thousand instructions, so a script that never ends cannot keep
// the editor from starting. Both live with the allocator, where a hook finds
// them from any coroutine of the state.
constexpr size_t luaMemoryLimit = size_t{256} << 20;
constexpr int instructionsPerCheck = 1000;

using Clock = std::chrono::steady_clock;

struct StateLimits {
  size_t used = 0;
  Clock::time_point deadline;
  std::chrono::milliseconds runTime{0};
  bool expired = false;
};

void* budgetedAlloc(void* ud, void* ptr, size_t oldSize, size_t newSize) {
  auto* limits = static_cast<StateLimits*>(ud);
  if (newSize == 0) {
    std::free(ptr);
    limits->used -= oldSize;
    return nullptr;
  }
  if (newSize > oldSize && newSize - oldSize > luaMemoryLimit - limits->used) return nullptr;
  void* grown = std::realloc(ptr, newSize);
  if (grown != nullptr) limits->used = limits->used - oldSize + newSize;
  return grown;
}

StateLimits& limitsOf(lua_State* L) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  return *static_cast<StateLimits*>(ud);
}

// "PATH:LINE: script ran too long (more than 5 s) and was stopped", with the
// place where the script was when its time ran out. Plain C buffers only:
// pushing may raise a Lua error, which would skip C++ destructors.
void pushTooLongError(lua_State* L, lua_Debug* ar, std::chrono::milliseconds runTime) {
  char where[LUA_IDSIZE + 32] = "";
  if (lua_getinfo(L, "Sl", ar) != 0 && ar->currentline > 0) {
    std::snprintf(where, sizeof where, "%s:%d: ", ar->short_src, ar->currentline);
  }
  long long ms = runTime.count();
  if (ms % 1000 == 0) {
    lua_pushfstring(L, "%sscript ran too long (more than %d s) and was stopped", where, static_cast<int>(ms / 1000));
  } else {
    lua_pushfstring(L, "%sscript ran too long (more than %d ms) and was stopped", where, static_cast<int>(ms));
  }
}

// Once the run's time is up, every instruction raises the error, in this
// coroutine and in any other the hook reaches, so that a pcall around an
// endless loop cannot catch it and go on.
void timeHook(lua_State* L, lua_Debug* ar) {
  StateLimits& limits = limitsOf(L);
  if (!limits.expired && Clock::now() < limits.deadline) return;
  limits.expired = true;
  lua_sethook(L, timeHook, LUA_MASKCOUNT, 1);
  pushTooLongError(L, ar, limits.runTime);
  lua_error(L);  // no C++ object of this frame is alive: lua_error does not return
}

// Gives the run started now its time budget, and takes it away again.
class TimeBudget {
 public:
  TimeBudget(lua_State* L, std::chrono::milliseconds runTime) : L_(L) {
    StateLimits& limits = limitsOf(L);
    limits.runTime = runTime;
    limits.deadline = Clock::now() + runTime;
    limits.expired = false;
    lua_sethook(L, timeHook, LUA_MASKCOUNT, instructionsPerCheck);
  }
  ~TimeBudget() {
    lua_sethook(L_, nullptr, 0, 0);
    limitsOf(L_).expired = false;
  }
  TimeBudget(const TimeBudget&) = delete;
  TimeBudget& operator=(const TimeBudget&) = delete;

 private:
  lua_State* L_;
};

// The key under which the message handler is kept in the registry.
char messageHandlerKey;

// Appends Lua's traceback to the error text. Its upvalue is the original
// debug.traceback, so a script that replaces the global does not change it.
int messageHandler(lua_State* L) {
  if (!lua_isstring(L, 1)) {
    PushValueText(L, 1);
    lua_replace(L, 1);
  }
  if (!lua_isfunction(L, lua_upvalueindex(1))) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_pushinteger(L, 2);  // start at the function that raised the error
  lua_call(L, 2, 1);
  return 1;
}

void installMessageHandler(lua_State* L) {
  lua_pushlightuserdata(L, &messageHandlerKey);
  lua_getglobal(L, "debug");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
  }
  lua_pushcclosure(L, messageHandler, 1);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// The text of the error value on top of the stack, which is popped.
Error popError(lua_State* L) {
  PushValueText(L, -1);
  std::string text(StackString(L, -1));
  lua_pop(L, 2);
  return Error(std::move(text));
}

// Runs the compiled chunk on top of the stack in protected mode, for at
// most `runTime`.
MaybeError runProtected(lua_State* L, std::chrono::milliseconds runTime) {
  TimeBudget budget(L, runTime);
  int chunk = lua_gettop(L);
  lua_pushlightuserdata(L, &messageHandlerKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_insert(L, chunk);
  int status = lua_pcall(L, 0, 0, chunk);
  lua_remove(L, chunk);
  if (status != 0) return popError(L);
  return std::nullopt;
}

MaybeError closedState() { return Error("lua state is closed"); }

// Puts a directory field back when a load ends, however it ends.
class RestoreOnExit {
 public:
  RestoreOnExit(std::string& field, std::string value) : field_(field), saved_(field) { field_ = std::move(value); }
  ~RestoreOnExit() { field_ = std::move(saved_); }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  std::string& field_;
  std::string saved_;
};

void reportScriptError(Model& model, const Error& error) {
  editor::NotifyFailure(&model, "Lua error " + error.Message());
}

}  // namespace

ExtensionManager::ExtensionManager(Model& model) : M(&model) {
  auto* limits = new StateLimits;
  L = lua_newstate(budgetedAlloc, limits);
  if (L == nullptr) {
    delete limits;
    return;
  }
  luaL_openlibs(L);
  installMessageHandler(L);
}

ExtensionManager::~ExtensionManager() { Close(); }

void ExtensionManager::Close() {
  if (L == nullptr) return;
  void* limits = nullptr;
  lua_getallocf(L, &limits);
  lua_close(L);
  delete static_cast<StateLimits*>(limits);
  L = nullptr;
}

void ExtensionManager::registerAPI() {
  if (L == nullptr) return;
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setglobal(L, "tv");
  GetConfigTable(*this);
  lua_setfield(L, -2, "config");
  GetSyntaxTable(*this);
  lua_setfield(L, -2, "syntax");
  lua_pop(L, 1);
}

void ExtensionManager::registerExtensionSearcher() {
  if (L == nullptr) return;
  int top = lua_gettop(L);
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
      int loaders = lua_gettop(L);
      for (int i = static_cast<int>(lua_objlen(L, loaders)); i >= 2; i--) {
        lua_rawgeti(L, loaders, i);
        lua_rawseti(L, loaders, i + 1);
      }
      pushExtensionSearcher(*this);
      lua_rawseti(L, loaders, 2);
    }
  }
  lua_settop(L, top);
}

MaybeError ExtensionManager::LoadFile(std::string_view path) {
  if (L == nullptr) return closedState();
  RestoreOnExit dir(currentDiskDir, dirPart(path));
  std::string pathString(path);
  if (loadScriptFile(L, pathString) != 0) return popError(L);
  if (MaybeError error = runProtected(L, RunTimeLimit)) return error;
  LoadedFiles.push_back(std::move(pathString));
  return std::nullopt;
}

MaybeError ExtensionManager::LoadEmbeddedFile(std::string_view name) {
  if (L == nullptr) return closedState();
  std::string path = joinPath("lua", name);
  auto content = platform::embed::ReadFile(EmbeddedFiles(), path);
  if (!content) {
    return Error("failed to read embedded script " + std::string(name) + ": " + content.error().Message(),
                 content.error());
  }
  RestoreOnExit dir(currentEmbedDir, dirPart(path));
  std::string chunkName = "@" + path;
  if (luaL_loadbuffer(L, content->data(), content->size(), chunkName.c_str()) != 0) {
    return popError(L);
  }
  if (MaybeError error = runProtected(L, RunTimeLimit)) return error;
  LoadedFiles.emplace_back(name);
  return std::nullopt;
}

MaybeError ExtensionManager::LoadString(std::string_view name, std::string_view source) {
  if (L == nullptr) return closedState();
  if (luaL_loadbuffer(L, source.data(), source.size(), "=<string>") != 0) return popError(L);
  if (MaybeError error = runProtected(L, RunTimeLimit)) return error;
  LoadedFiles.emplace_back(name);
  return std::nullopt;
}

std::expected<std::string, Error> UserScriptPath() {
  auto home = homeDirectory();
  if (!home) return std::unexpected(home.error());
  return joinPath(*home, ".config/tovra/tovra.lua");
}

std::unique_ptr<ExtensionManager> NewExtensionManager(Model& model, std::chrono::milliseconds runTimeLimit) {
  auto host = std::make_unique<ExtensionManager>(model);
  host->RunTimeLimit = runTimeLimit;
  host->registerAPI();
  host->registerExtensionSearcher();
  if (MaybeError error = host->LoadEmbeddedFile("init.lua")) reportScriptError(model, *error);
  auto userScript = UserScriptPath();
  if (!userScript) {
    reportScriptError(model, userScript.error());
  } else if (MaybeError error = host->LoadFile(*userScript)) {
    reportScriptError(model, *error);
  }
  return host;
}

}  // namespace tovra::script
